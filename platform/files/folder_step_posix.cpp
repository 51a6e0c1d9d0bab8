/*
 * Single steps of a walk down from an open folder, shared by the walks that must not follow links.
 * FolderNamesBelow turns a relative path into the folder names to visit. OpenOrMakeFolderAt opens
 * or creates each one from its parent's descriptor, never following a link at the name.
 * FolderStepError words the failure of a step.
 */
#include "platform/files/folder_step_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace plat {

int OpenOrMakeFolderAt(int parent, const char* name, bool& cannotMake) {
    cannotMake = false;
    // Opened first: the folder is there far more often than not, and a make that fails on an
    // existing folder is a system call for nothing.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(parent, name, kFlags);
    // Any failure other than ENOENT (for example, a link or a file at the name) returns at once
    // with openat's errno, so only a missing name is ever made.
    if (fd >= 0 || errno != ENOENT)
        return fd;
    // EEXIST means something appeared at the name between the open and the make. The second openat
    // then decides whether it is a real folder.
    if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
        cannotMake = true;
        return -1;
    }
    return ::openat(parent, name, kFlags);
}

bool FolderNamesBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::vector<std::string>& names, std::string& error) {
    std::filesystem::path shown = root;
    for (const std::filesystem::path& part : relative) {
        const std::string name = part.string();
        // Empty and "." parts name the same folder and add no step. A trailing slash yields such
        // an empty part.
        if (name.empty() || name == ".")
            continue;
        shown /= part;
        // The check comes after the append, so the message shows the path up to and including the
        // "..". For example, root /r with a/../b gives "/r/a/..". Names already collected stay in
        // `names`.
        if (name == "..") {
            error = "refusing to leave " + root.string() + " through " + shown.string();
            return false;
        }
        names.push_back(name);
    }
    return true;
}

std::string FolderStepError(const std::filesystem::path& shown, int error, bool cannotMake) {
    if (cannotMake)
        return "cannot create folder " + shown.string() + ": " + std::strerror(error);
    return "refusing to write through " + shown.string() +
           " (not a real folder: " + std::strerror(error) + ")";
}

}  // namespace plat
