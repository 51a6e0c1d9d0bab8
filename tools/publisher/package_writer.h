#pragma once
// Writes one planned package: a ZIP archive (each entry deflated, or stored where deflating does
// not make it smaller) or a RAR archive of stored entries. Entry names are the paths relative to
// the game folder; a ZIP names folders with "/" as its format defines (the launcher reads both
// separators), a RAR with "\\". Files are read in pieces and their bytes checked against the CRC
// and size taken by the checksum pass.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publisher/game_scan.h"
#include "tools/publisher/package_plan.h"
#include "tools/publisher/publish_options.h"

struct WrittenPackage {
    uint64_t size = 0;
    uint32_t crc = 0;
};

bool WritePackage(const std::filesystem::path& gameDir, const std::vector<GameEntry>& entries,
                  const PlannedPackage& package, const std::filesystem::path& target,
                  PackageFormat format, int level, WrittenPackage& written, std::string& error);
