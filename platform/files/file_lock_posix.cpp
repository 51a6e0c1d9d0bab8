/*
 * Opens lock files private to their owner and takes flock locks on them: blocking calls retried
 * across signals, waits that poll with a growing pause up to a deadline, the shared presence lock
 * of named objects, and ExclusiveFileLock, which holds an exclusive lock for its life. Every
 * descriptor comes from OpenLockFile, which refuses links, anything that is not a regular file,
 * and files of other users unless the caller is root.
 */
#include "platform/files/file_lock_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace plat::detail {

namespace {

int OpenOrCreate(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_NONBLOCK keeps an open of a pipe planted at the name from waiting for its other end;
        // when another process creates the file between the two opens, O_EXCL fails and the loop
        // tries again.
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

int OpenLockFile(const std::filesystem::path& path) {
    const int fd = OpenOrCreate(path);
    if (fd < 0)
        return -1;
    struct stat info {};
    const uid_t me = geteuid();
    bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_uid == me || me == 0);
    // Left readable by an older version: nobody else may open it from now on.
    if (usable && (info.st_mode & 077) != 0 && info.st_uid == me)
        usable = fchmod(fd, 0600) == 0;
    if (!usable) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int FlockRetry(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

bool FlockWithin(int fd, int operation, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (FlockRetry(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // The pause doubles from 1 ms and stops at 20 ms (1, 2, 4, 8, 16, 20, 20...), and no sleep
        // runs past the deadline.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

bool JoinPresence(int fd, bool* existed) {
    // Getting the exclusive lock means no other handle held the file, so this one is first;
    // EWOULDBLOCK means another does. Either way the shared lock is taken next, which turns this
    // descriptor's exclusive lock into a shared one when it has one.
    if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        *existed = false;
    } else if (errno == EWOULDBLOCK) {
        *existed = true;
    } else {
        return false;
    }
    return FlockWithin(fd, LOCK_SH, kLockWaitMs);
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path, uint32_t timeoutMs)
    : fd_(OpenLockFile(path)) {
    if (fd_ >= 0 && !FlockWithin(fd_, LOCK_EX, timeoutMs)) {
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
