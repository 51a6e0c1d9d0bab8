#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock_posix.h"
#include "platform/folder_lock.h"
#include "platform/system_error_text.h"

namespace plat {

FolderLock::~FolderLock() {
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept {
    *this = std::move(other);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        state_ = other.state_;
        problem_ = std::move(other.problem_);
        other.fd_ = -1;
        other.state_ = FolderLockState::Unavailable;
        other.problem_.clear();
    }
    return *this;
}

FolderLock FolderLock::TryTake(const std::filesystem::path& folder) {
    FolderLock lock;
    // Read access is all flock needs; O_DIRECTORY refuses anything but a folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        lock.problem_ = "cannot open " + folder.string() + ": " + SystemErrorText(errno);
        return lock;
    }
    if (detail::FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.fd_ = fd;
        lock.state_ = FolderLockState::Taken;
        return lock;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        lock.state_ = FolderLockState::Held;
        return lock;
    }
    lock.problem_ = "cannot lock " + folder.string() + ": " + SystemErrorText(error);
    return lock;
}

void FolderLock::Release() {
    // Closing the only descriptor drops the lock.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (state_ == FolderLockState::Taken)
        state_ = FolderLockState::Unavailable;
}

}  // namespace plat
