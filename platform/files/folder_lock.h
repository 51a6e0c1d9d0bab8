#pragma once
// An exclusive lock that belongs to a folder: flock on a lock file inside it, opened through a
// descriptor of the folder without following a link at its name. The lock lives in the folder's
// own inode, so every path that reaches the folder (another spelling, a link on the way, a bind
// mount) meets the same lock, a folder that merely takes over the old path after a rename does
// not, and every user who may write the folder meets it (no per-user place is involved). The file
// is open to its owner and group only (0660): someone who may merely read the folder cannot open
// it, so cannot hold the lock. The lock ends with the last descriptor, also when its holder is
// killed.
#include <filesystem>
#include <string>

namespace plat {

enum class FolderLockState {
    Taken,        // this object holds the lock
    Held,         // another holder has it
    Unavailable,  // the folder could not be opened or its file system has no such locks; also
                  // an object that holds nothing (default made, released, moved from)
};

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Tries once, without waiting, creating the lock file `fileName` (a single name) in the folder
    // when missing. Separate descriptors exclude each other, also within one process. The
    // descriptor is not inherited by programs this process starts. A lock file that others could
    // open and that is not ours to close to them, or anything but a regular file at the name,
    // makes the lock Unavailable.
    static FolderLock TryTake(const std::filesystem::path& folder, const std::string& fileName);

    FolderLockState State() const { return state_; }
    bool IsTaken() const { return state_ == FolderLockState::Taken; }
    // Why the lock is unavailable; empty otherwise.
    const std::string& Problem() const { return problem_; }
    // Drops the lock (closing the descriptor); the object then holds nothing (Unavailable, no
    // problem given).
    void Release();

private:
    int fd_ = -1;
    FolderLockState state_ = FolderLockState::Unavailable;
    std::string problem_;
};

}  // namespace plat
