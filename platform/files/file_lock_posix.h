#pragma once
// Lock files shared by the named objects and the registry store (internal to platform/).
#include <cstdint>
#include <filesystem>

namespace plat::detail {

// Opens (creating when missing, mode 0600) a lock file for writing, without following links.
// flock needs only an open descriptor, so a lock file must never be open to others: only a
// process that may write it can take its lock. A lock file of ours that others could read is
// closed to them; one owned by another user is refused (root accepts any owner). -1 on failure.
int OpenLockFile(const std::filesystem::path& path);

// flock, retried when a signal interrupts it.
int FlockRetry(int fd, int operation);

// Takes the lock (LOCK_EX or LOCK_SH) within timeoutMs, trying again at short intervals; never
// waits without a limit. false with errno EWOULDBLOCK when the time ran out.
bool FlockWithin(int fd, int operation, uint32_t timeoutMs);

// How long registry writers and named objects wait for a lock another process holds.
constexpr uint32_t kLockWaitMs = 3000;

// A named object exists while some handle holds a shared lock on its presence file. Takes that
// lock; *existed tells whether another handle already held one. Call it under the object's guard
// lock, since flock cannot turn an exclusive lock into a shared one atomically.
bool JoinPresence(int fd, bool* existed);

// An exclusive lock on a lock file, held for the object's life.
class ExclusiveFileLock {
public:
    ExclusiveFileLock(const std::filesystem::path& path, uint32_t timeoutMs);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Serialises the existence test and the taking of the shared presence lock of the named object
// whose files start with `base`. Held only for a moment, so a wait that runs out means something
// is wrong: the call fails instead of hanging.
class NamedObjectGuard {
public:
    explicit NamedObjectGuard(const std::filesystem::path& base)
        : lock_(std::filesystem::path(base.string() + ".guard"), kLockWaitMs) {}
    bool ok() const { return lock_.ok(); }

private:
    ExclusiveFileLock lock_;
};

}  // namespace plat::detail
