#pragma once
// An exclusive lock on a folder itself: flock on a descriptor of the folder. The lock belongs to
// the folder's inode, so every path that reaches the folder (another spelling, a link on the way,
// a bind mount) meets the same lock, a folder that merely takes over the old path after a rename
// does not, and every user who can open the folder meets it (no per-user place is involved). No
// file is created for it: nobody can plant, squat or redirect a name, and the lock ends with the
// last descriptor, also when its holder is killed.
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

    // Tries once, without waiting. Separate descriptors exclude each other, also within one
    // process. The descriptor is not inherited by programs this process starts.
    static FolderLock TryTake(const std::filesystem::path& folder);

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
