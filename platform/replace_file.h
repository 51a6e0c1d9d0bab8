#pragma once
// Replacing a whole file so that readers see either the old or the new content, and so that no
// other user can redirect the write: for the tools that rewrite launchers and extract archives in
// folders that others may write to as well.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace plat {

// Writes the bytes to a fresh temporary file beside `path` (created exclusively, never through a
// link), gives it the permission bits of the regular file it replaces (0644 when there is none),
// syncs it, renames it over `path` and syncs the folder. A symlink at `path` is replaced itself,
// never followed. False with `error` set on any failure; the old file is then untouched and no
// temporary file is left.
bool ReplaceFileAtomically(const std::filesystem::path& path, const uint8_t* data, size_t size,
                           std::string& error);

// Creates the folders of `relative` below the folder `root` (missing ones with mode 0755). Every
// folder on the way is opened without following a link, so a link planted anywhere below `root`,
// even while this runs, is refused instead of followed. `relative` holds no "..".
bool MakeFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::string& error);

// ReplaceFileAtomically for the file `relative` below `root`, its folders made as by
// MakeFoldersBelow and held open while the file is written and renamed, so that the file lands
// inside `root` whatever another user changes below it meanwhile.
bool ReplaceFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                      const uint8_t* data, size_t size, std::string& error);

}  // namespace plat
