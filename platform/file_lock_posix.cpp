/*
 * Opens lock files without following links and takes flock locks on them, retrying when a signal
 * interrupts. ExclusiveFileLock opens its file and locks it exclusively, and closing the
 * descriptor in the destructor releases the lock.
 */
#include "platform/file_lock_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat::detail {

int OpenLockFile(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            // O_EXCL fails when another process created the file between the two opens, so the
            // loop opens it again; eight such races end in -1.
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0)
            return -1;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    return -1;
}

int FlockRetry(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path) : fd_(OpenLockFile(path)) {
    if (fd_ >= 0 && FlockRetry(fd_, LOCK_EX) != 0) {
        // errno from flock is saved across close, so the caller still sees why locking failed.
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace plat::detail
