#pragma once
// Which game entries go into which package, and the packages' names.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/publisher/game_scan.h"
#include "tools/publisher/publish_options.h"

struct PlannedPackage {
    std::string group;            // top-level folder, empty for the files at the top
    std::string type;             // "full", "ext", "int" or "add"
    std::vector<size_t> entries;  // indexes into the game entries, in name order
    std::string fileName;         // derived from the content, see PackageFileName
};

// Groups the entries by top-level folder (the files at the top form one group) and splits a group
// above the budget. A split falls where the running size would pass the budget, or, once a quarter
// of the budget is filled, before an entry whose name draws a split (see IsBoundary): splits
// chosen by names stay where they were when one file changes size, so a changed build keeps most
// packages intact. False with `error` when a single file cannot fit any package the launcher
// accepts.
bool PlanPackages(const std::vector<GameEntry>& entries, const PublishOptions& options,
                  std::vector<PlannedPackage>& packages, std::string& error);

// "<group>-<16 hex digits>.<zip|rar>": the digits hash the format and every entry's name, size and
// CRC-32, so a package whose content changes gets a new name and an unchanged one keeps its own.
std::string PackageFileName(const PlannedPackage& package, const std::vector<GameEntry>& entries,
                            PackageFormat format);
