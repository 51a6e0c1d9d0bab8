#pragma once
// The files of a game folder, as the publisher packs them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.h"

struct GameEntry {
    std::string path;       // relative to the game folder, "/" separators, UTF-8
    bool isFolder = false;  // an empty folder, kept so that installing recreates it
    uint64_t size = 0;
    uint32_t crc = 0;      // filled by the checksum pass
    uint32_t mode = 0644;  // the permission bits, carried in the packages for Unix installs
    std::optional<Sha256Digest> sha256{};  // the checksum pass of a signed publication
};

// Lists the regular files and empty folders below `root`, in name order, folder by folder (so
// that one top-level folder's entries are adjacent). Every name that cannot be published, every
// link or special file and every folder that cannot be listed adds a line to `problems`; the
// listing goes on so that all of them are reported at once.
void ScanGameFolder(const std::filesystem::path& root, std::vector<GameEntry>& entries,
                    std::vector<std::string>& problems);

// The top-level folder of an entry, or empty for a file at the top.
std::string TopLevelFolder(const GameEntry& entry);

// The entry's path with backslash separators, as the manifest and the launcher name it.
std::string BackslashPath(const std::string& path);
