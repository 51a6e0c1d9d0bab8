#pragma once
// The update manifest the publisher writes ("update.xml"), and what it reads back from the
// previous publication in the same folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/publisher/game_scan.h"
#include "tools/publisher/package_plan.h"
#include "tools/publisher/publish_options.h"

struct PublishedPackage {
    const PlannedPackage* plan = nullptr;
    uint64_t size = 0;
    uint32_t crc = 0;
};

struct LauncherInfo {
    uint64_t size = 0;
    uint32_t checksum = 0;
};

// The manifest text: root attributes (modification, clientVersion, launcher information), one
// PACK per package with its INFO elements before its FILE elements (the launcher takes every
// element after the first FILE as a file), and IGNORE. "modification" is a digest of everything
// else, so it changes whenever a package, a file or any other field changes, and stays the same
// when an unchanged build is published again.
std::string BuildManifest(const PublishOptions& options,
                          const std::optional<LauncherInfo>& launcher,
                          const std::vector<PublishedPackage>& packages,
                          const std::vector<GameEntry>& entries);

struct PreviousPackage {
    uint64_t size = 0;
    uint32_t crc = 0;
};

// The packages named by a previous "update.xml" (file name to size and CRC). An absent file gives
// an empty map; an unreadable or damaged one too, with `warning` set.
std::map<std::string, PreviousPackage> ReadPreviousPackages(const std::filesystem::path& manifest,
                                                            std::string& warning);
