#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_lock_posix.h"
#include "platform/files/folder_lock.h"
#include "platform/text/system_error_text.h"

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

FolderLock FolderLock::TryTake(const std::filesystem::path& folder, const std::string& fileName) {
    FolderLock lock;
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos) {
        lock.problem_ = "no lock file name";
        return lock;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (dir < 0) {
        lock.problem_ = "cannot open " + folder.string() + ": " + SystemErrorText(errno);
        return lock;
    }
    // A folder only root may write (a standard installation, updated by root alone) gets a lock
    // file of root's alone; a shared folder's is open to its group.
    struct stat folderState {};
    const bool rootsAlone = ::fstat(dir, &folderState) == 0 && folderState.st_uid == 0 &&
                            (folderState.st_mode & 022) == 0;
    const mode_t mode = rootsAlone ? 0600 : 0660;
    // Never through a link, never waiting on a pipe planted at the name.
    const int fd =
        ::openat(dir, fileName.c_str(),
                 O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    const int openError = errno;
    ::close(dir);
    const std::string shown = (folder / fileName).string();
    if (fd < 0) {
        lock.problem_ = "cannot open " + shown + ": " + SystemErrorText(openError);
        return lock;
    }
    struct stat st {};
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Ours: open to the group (root's: to nobody) whatever the umask took, closed to others.
    // Another user's: usable only when already closed to others.
    if (usable && st.st_uid == ::geteuid())
        usable = (st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
    else if (usable)
        usable = (st.st_mode & 0007) == 0;
    if (!usable) {
        ::close(fd);
        lock.problem_ = shown + " is no lock file only the installation's users may open";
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
    lock.problem_ = "cannot lock " + shown + ": " + SystemErrorText(error);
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
