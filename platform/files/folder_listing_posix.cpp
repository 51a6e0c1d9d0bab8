/*
 * Lists a folder's entries and the kind of each without following links. ListFolder opens the
 * path, adding O_NOFOLLOW when asked, and hands the descriptor to ListOpenFolder. ListOpenFolder
 * wraps the descriptor in a DIR stream, skips "." and "..", and classifies each entry with KindOf.
 * KindOf trusts the listing's type, falling back to lstat-style fstatat only when the type is
 * DT_UNKNOWN.
 */
#include "platform/files/folder_listing_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

FolderEntryKind KindFromMode(mode_t mode) {
    if (S_ISREG(mode))
        return FolderEntryKind::File;
    if (S_ISDIR(mode))
        return FolderEntryKind::Folder;
    if (S_ISLNK(mode))
        return FolderEntryKind::Link;
    return FolderEntryKind::Other;
}

FolderEntryKind KindOf(int folderFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return FolderEntryKind::File;
        case DT_DIR:
            return FolderEntryKind::Folder;
        case DT_LNK:
            return FolderEntryKind::Link;
        case DT_UNKNOWN:
            break;
        default:
            return FolderEntryKind::Other;
    }
    // Some file systems do not fill the type in the listing.
    struct stat info {};
    // An entry whose fstatat fails, for instance one removed since the listing, is reported as
    // Other.
    if (fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return FolderEntryKind::Other;
    return KindFromMode(info.st_mode);
}

}  // namespace

bool ListOpenFolder(int fd, std::vector<FolderEntry>& out) {
    out.clear();
    DIR* folder = fdopendir(fd);
    if (!folder) {
        // fdopendir did not take the descriptor, so it is closed here to keep the rule that fd is
        // closed in every case.
        close(fd);
        return false;
    }
    // readdir tells the end from a failure only through errno.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            out.push_back({entry->d_name, KindOf(fd, *entry)});
        errno = 0;
    }
    const bool complete = errno == 0;
    // closedir also closes fd, which the stream now owns.
    closedir(folder);
    // A listing cut short by a read error is not returned in part.
    if (!complete)
        out.clear();
    return complete;
}

bool ListFolder(const std::string& path, bool followLinkAtName, std::vector<FolderEntry>& out) {
    out.clear();
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinkAtName ? 0 : O_NOFOLLOW);
    const int fd = open(path.c_str(), flags);
    if (fd < 0)
        return false;
    return ListOpenFolder(fd, out);
}

}  // namespace plat
