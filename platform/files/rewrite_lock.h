#pragma once
// Taking turns with other programs that rewrite the same file by renaming a new one over it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace plat {

// An exclusive lock on the file itself, held from before it is read until after the new file has
// replaced it. A program that waited for the lock and finds the name now holding another file
// locks that one instead, so it starts from the other program's result and no change is lost.
class RewriteLock {
public:
    // Locks the regular file at `path` (a link there is refused), waiting at most timeoutMs;
    // nullptr with `error` set when the file cannot be opened or stays locked.
    static std::unique_ptr<RewriteLock> Acquire(const std::filesystem::path& path,
                                                uint32_t timeoutMs, std::string& error);
    ~RewriteLock();
    RewriteLock(const RewriteLock&) = delete;
    RewriteLock& operator=(const RewriteLock&) = delete;

private:
    explicit RewriteLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace plat
