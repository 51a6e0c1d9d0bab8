// The folder operations of the elevated side: creating, taking over and checking names inside a
// folder that is held open, so that a name swapped for a link meanwhile is never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/file_identity_posix.h"
#include "platform/files/path_names.h"

namespace plat {

namespace {

// Any name passing this check resolves to exactly one entry directly inside the held folder.
bool IsSingleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// chmod has no form that works on an O_PATH descriptor before Linux 6.6; the descriptor's entry in
// /proc names that very inode, never a link.
bool ChangeModeOfDescriptor(int fd, uint32_t mode) {
    // chmod follows this /proc entry to the inode the descriptor holds.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace

// Only an unopened handle and an absolute path are accepted. Each name is opened from its parent's
// handle through OpenChild, starting at "/". On any failure *this stays unopened and errno is left
// from the failing step.
bool FolderHandle::OpenWithoutLinks(const std::string& absolutePath) {
    if (fd_ >= 0 || absolutePath.empty() || absolutePath[0] != '/') {
        errno = EINVAL;
        return false;
    }
    FolderHandle current;
    if (!current.Open("/"))
        return false;
    for (const std::string& name : PathNames(absolutePath)) {
        FolderHandle next;
        // "/a/./b" fails at "." with EINVAL, because "." and ".." are never stepped through.
        if (name == "." || name == ".." || !current.OpenChild(name, next)) {
            if (name == "." || name == "..")
                errno = EINVAL;
            return false;
        }
        current = std::move(next);
    }
    *this = std::move(current);
    return true;
}

bool FolderHandle::CreateFolder(const std::string& name, uint32_t mode) const {
    if (fd_ < 0 || !IsSingleName(name)) {
        errno = EINVAL;
        return false;
    }
    return ::mkdirat(fd_, name.c_str(), static_cast<mode_t>(mode)) == 0;
}

// chown runs before chmod because a chown may clear setuid and setgid bits, so the mode set last
// is the one kept.
bool FolderHandle::SetRights(uint32_t uid, uint32_t gid, uint32_t mode) const {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::fchown(fd_, uid, gid) == 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
}

bool FolderHandle::SetFileRights(const std::string& name, uint32_t uid, uint32_t gid,
                                 uint32_t fileMode, uint32_t executableMode) const {
    if (fd_ < 0 || !IsSingleName(name)) {
        errno = EINVAL;
        return false;
    }
    // O_PATH with O_NOFOLLOW pins the entry itself, even a link, so the checks below see what the
    // name holds now.
    const int fd = ::openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool done = false;
    if (::fstat(fd, &st) != 0) {
    } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = EPERM;
    } else {
        // Any execute bit picks the executable mode: a file at 0744 gets executableMode, one at
        // 0644 gets fileMode.
        const uint32_t mode = (st.st_mode & 0111) != 0 ? executableMode : fileMode;
        // AT_EMPTY_PATH lets fchownat act on the O_PATH descriptor itself.
        done = ::fchownat(fd, "", uid, gid, AT_EMPTY_PATH) == 0 && ChangeModeOfDescriptor(fd, mode);
    }
    // errno is saved because close may overwrite it, and the caller reads the failure from errno.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return done;
}

bool FolderHandle::ReplaceFile(const std::string& name, const uint8_t* data, size_t size,
                               uint32_t mode, std::string& error) const {
    if (fd_ < 0 || !IsSingleName(name)) {
        error = "not a file name of an open folder";
        return false;
    }
    // For the name "config" the new content goes to ".config.new" and is renamed over "config"
    // only when complete.
    const std::string temporary = "." + name + ".new";
    ::unlinkat(fd_, temporary.c_str(), 0);
    const int fd = ::openat(fd_, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes ends the loop, leaving written short, so done is false.
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    bool done = written == size && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (done && ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) == 0) {
        ::fsync(fd_);
        return true;
    }
    // When done is true the failure came from renameat, so errno is the rename's; otherwise saved
    // holds the write, chmod or fsync error.
    error = "cannot write " + name + ": " + std::strerror(done ? errno : saved);
    ::unlinkat(fd_, temporary.c_str(), 0);
    return false;
}

bool FolderHandle::ReadFile(const std::string& name, size_t maxBytes,
                            std::vector<uint8_t>& out) const {
    out.clear();
    if (fd_ < 0 || !IsSingleName(name)) {
        errno = EINVAL;
        return false;
    }
    // Not blocking: a pipe planted at the name must not hold the reader.
    const int fd =
        ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    int failure = 0;
    // Only a regular file with one link and at most maxBytes bytes by its size is read.
    if (::fstat(fd, &st) != 0)
        failure = errno;
    else if (!S_ISREG(st.st_mode))
        failure = EINVAL;
    else if (st.st_nlink != 1)
        failure = EMLINK;
    else if (uint64_t(st.st_size) > maxBytes)
        failure = EFBIG;
    if (failure == 0) {
        out.resize(size_t(st.st_size));
        size_t got = 0;
        // One byte more than the size said: a file that grew meanwhile is seen, and bounded.
        std::vector<uint8_t> extra(1);
        for (;;) {
            // Once the reported size is filled, reads go one byte at a time into extra. With a
            // size of 10 and maxBytes of 10, an eleventh byte gives EFBIG, while end of file there
            // gives success.
            uint8_t* at = got < out.size() ? out.data() + got : extra.data();
            const size_t want = got < out.size() ? out.size() - got : 1;
            const ssize_t n = ::read(fd, at, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = errno;
                break;
            }
            if (n == 0) {
                // A file that shrank meanwhile is returned at the length actually read.
                out.resize(got);
                break;
            }
            if (got >= out.size()) {
                if (out.size() >= maxBytes) {
                    failure = EFBIG;
                    break;
                }
                out.push_back(extra[0]);
                got = out.size();
                continue;
            }
            got += size_t(n);
        }
    }
    ::close(fd);
    // On failure out is always empty and errno holds the reason.
    if (failure != 0) {
        out.clear();
        errno = failure;
        return false;
    }
    return true;
}

bool FolderHandle::HoldsFile(const std::string& name) const {
    struct stat st {};
    return fd_ >= 0 && IsSingleName(name) &&
           ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool FolderHandle::LacksName(const std::string& name) const {
    struct stat st {};
    // True only when the name is absent; another failure such as EACCES gives false.
    return fd_ >= 0 && IsSingleName(name) &&
           ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// uid is left untouched when the owner cannot be read.
bool FolderHandle::OwnerId(uint32_t* uid) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    *uid = st.st_uid;
    return true;
}

// Each folder on the way is checked before its child is opened, and the walk never follows a link.
// For "/tmp/x", "/" must be root's and unwritable by group and others, while a root-owned /tmp at
// 1777 passes through its sticky bit.
bool IsChangeableByRootAlone(const std::string& absolutePath, RootAloneKind kind) {
    if (absolutePath.empty() || absolutePath[0] != '/')
        return false;
    // Root's, and writable by nobody else; a folder others may write must be sticky, so that only
    // root may rename the root-owned name below it.
    const auto rootsAlone = [](const struct stat& st) {
        // Bits 022 are group and other write. The sticky exception applies to folders only, so a
        // file must always lack both bits.
        return st.st_uid == 0 &&
               ((st.st_mode & 022) == 0 || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0));
    };
    const std::vector<std::string> names = PathNames(absolutePath);
    FolderHandle current;
    // "/" alone has no names and is refused.
    if (names.empty() || !current.Open("/"))
        return false;
    struct stat st {};
    for (size_t i = 0; i < names.size(); ++i) {
        if (::fstat(current.fd_, &st) != 0 || !rootsAlone(st) || names[i] == "." ||
            names[i] == "..")
            return false;
        if (i + 1 == names.size() && kind == RootAloneKind::File)
            return ::fstatat(current.fd_, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(st.st_mode) && rootsAlone(st);
        FolderHandle next;
        if (!current.OpenChild(names[i], next))
            return false;
        current = std::move(next);
    }
    // The last name is a folder, reached without a link.
    return ::fstat(current.fd_, &st) == 0 && rootsAlone(st);
}

bool FolderHandle::Identity(FileIdentity& out) const {
    return fd_ >= 0 && IdentityOfDescriptor(fd_, out);
}

}  // namespace plat
