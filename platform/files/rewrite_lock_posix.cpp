#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/files/file_lock_posix.h"
#include "platform/files/rewrite_lock.h"

namespace plat {

std::unique_ptr<RewriteLock> RewriteLock::Acquire(const std::filesystem::path& path,
                                                  uint32_t timeoutMs, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Non-blocking, so that a pipe planted at the name cannot hold the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errno == ELOOP ? path.string() + " is a symbolic link"
                                   : "cannot open " + path.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            ::close(fd);
            error = path.string() + " is not a regular file";
            return nullptr;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(Clock::duration::zero(), deadline - Clock::now()));
        if (!detail::FlockWithin(fd, LOCK_EX, uint32_t(left.count()))) {
            const int why = errno;
            ::close(fd);
            error = why == EWOULDBLOCK ? "another program kept " + path.string() + " locked for " +
                                             std::to_string(timeoutMs / 1000) + " s"
                                       : "cannot lock " + path.string() + ": " + std::strerror(why);
            return nullptr;
        }
        struct stat current {};
        if (::lstat(path.c_str(), &current) == 0 && current.st_dev == locked.st_dev &&
            current.st_ino == locked.st_ino)
            return std::unique_ptr<RewriteLock>(new RewriteLock(fd));
        // Replaced while we waited: the next turn starts from the file that is there now.
        ::close(fd);
        if (Clock::now() >= deadline) {
            error = path.string() + " kept being replaced for " + std::to_string(timeoutMs / 1000) +
                    " s";
            return nullptr;
        }
    }
}

RewriteLock::~RewriteLock() {
    ::close(fd_);
}

}  // namespace plat
