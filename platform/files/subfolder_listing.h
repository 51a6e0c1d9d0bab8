#pragma once
// The subfolders of one folder for a person choosing a folder: real folders and links that lead
// to folders, read with bounds so that a folder of millions of names can neither hang the caller
// nor fill its memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct Subfolder {
    std::string name;     // as stored on disk (UTF-8 bytes)
    bool isLink = false;  // a link that leads to a folder
};

struct SubfolderListing {
    std::vector<Subfolder> folders;  // in the order the folder gives them
    // Not every subfolder is listed: maxFolders were kept, or maxNames names were looked at.
    bool truncated = false;
    int systemError = 0;  // the folder could not be opened or read (folders then empty)
};

struct SubfolderLimits {
    size_t maxFolders = 0;  // subfolders kept at most
    size_t maxNames = 0;    // names of any kind looked at, at most
};

// Lists the subfolders of `path` (links on the way and at the path itself are followed). `keep`,
// when set, is asked for each name before it is examined further; names it refuses do not count
// towards maxFolders.
SubfolderListing ListSubfolders(const std::string& path, const SubfolderLimits& limits,
                                const std::function<bool(std::string_view name)>& keep = {});

// True when the path leads to a folder (links followed); *systemError receives why not.
bool IsFolderPath(const std::string& path, int* systemError = nullptr);

// Creates one folder with the mode given (before the umask). A link already at the name is never
// followed: the name is taken (EEXIST). Returns 0 or the system error code.
int CreateFolderNoFollow(const std::string& path, uint32_t mode);

}  // namespace plat
