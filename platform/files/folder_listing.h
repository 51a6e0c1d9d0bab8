#pragma once
// The names in one folder with what each one is, read without following links, so that a caller
// walking a tree can refuse a link instead of being led out of the tree by it.
#include <string>
#include <vector>

namespace plat {

enum class FolderEntryKind { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;  // as stored on disk (UTF-8 bytes)
    FolderEntryKind kind = FolderEntryKind::Other;
};

// Lists the folder at path ("." and ".." left out, order unspecified). With followLinkAtName
// false, a link at the path's own last name is refused (false); names above it are the caller's.
// false when the path is not a folder or cannot be read; out is then empty.
bool ListFolder(const std::string& path, bool followLinkAtName, std::vector<FolderEntry>& out);

}  // namespace plat
