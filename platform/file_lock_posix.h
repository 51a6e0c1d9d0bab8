#pragma once
// Lock files shared by the named objects and the registry store (internal to platform/).
#include <filesystem>

namespace plat::detail {

// Opens (creating when missing) a lock file without following links; read access is enough
// for flock, so files made by another user in a shared folder can still be locked. -1 on failure.
int OpenLockFile(const std::filesystem::path& path);

// flock, retried when a signal interrupts it.
int FlockRetry(int fd, int operation);

// An exclusive lock on a lock file, held for the object's life.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::filesystem::path& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace plat::detail
