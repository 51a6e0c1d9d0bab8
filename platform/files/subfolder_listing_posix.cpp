#include "platform/files/subfolder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

struct FolderCloser {
    DIR* folder;
    ~FolderCloser() { closedir(folder); }
};

// Whether a name of the open folder leads to a folder; *isLink tells a link apart.
bool LeadsToFolder(int folderFd, const dirent& entry, bool* isLink) {
    *isLink = entry.d_type == DT_LNK;
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info {};
    if (entry.d_type == DT_UNKNOWN) {
        // Some file systems do not fill the type in the listing.
        if (fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        *isLink = S_ISLNK(info.st_mode);
        if (!*isLink)
            return S_ISDIR(info.st_mode);
    }
    return fstatat(folderFd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

SubfolderListing ListSubfolders(const std::string& path, const SubfolderLimits& limits,
                                const std::function<bool(std::string_view name)>& keep) {
    SubfolderListing result;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.systemError = errno;
        return result;
    }
    DIR* folder = fdopendir(fd);
    if (!folder) {
        result.systemError = errno;
        close(fd);
        return result;
    }
    FolderCloser closer{folder};
    size_t looked = 0;
    // readdir tells the end from a failure only through errno.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            errno = 0;
            continue;
        }
        if (looked == limits.maxNames) {
            result.truncated = true;
            return result;
        }
        ++looked;
        bool isLink = false;
        if ((!keep || keep(entry->d_name)) && LeadsToFolder(fd, *entry, &isLink)) {
            if (result.folders.size() == limits.maxFolders) {
                result.truncated = true;
                return result;
            }
            result.folders.push_back({entry->d_name, isLink});
        }
        errno = 0;
    }
    if (errno != 0) {
        result.systemError = errno;
        result.folders.clear();
        result.truncated = false;
    }
    return result;
}

bool IsFolderPath(const std::string& path, int* systemError) {
    struct stat info {};
    int error = 0;
    if (stat(path.c_str(), &info) != 0)
        error = errno;
    else if (!S_ISDIR(info.st_mode))
        error = ENOTDIR;
    if (systemError)
        *systemError = error;
    return error == 0;
}

int CreateFolderNoFollow(const std::string& path, uint32_t mode) {
    // mkdir never follows a link at the last name: a planted link makes it fail with EEXIST.
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

}  // namespace plat
