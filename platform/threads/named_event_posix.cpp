/*
 * Keeps a cross-process manual-reset event in a file whose length is its state: one byte means
 * set, zero means clear. Attach maps the name to a file with NamedObjectPath (kind "event") and
 * opens it while a NamedObjectGuard lives. It then calls JoinPresence, which reports through
 * `existed` whether the event was already present. Set, Reset and IsSet then act only on that
 * descriptor. Wait cannot be woken by another process, so it re-reads the state on a short timer.
 * Close, like the end of the process, closes the descriptor, and that is the only thing that
 * leaves the event.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files/file_lock_posix.h"
#include "platform/threads/named_event.h"
#include "platform/threads/named_mutex.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// The event's file, opened without following links. Unlike the lock files of the registry, it is
// accepted only from its own user, root included: whoever could plant it could set the event.
int OpenEventFile(const fs::path& path, bool create) {
    // O_NONBLOCK keeps this open from waiting on something that is not a plain file; the check
    // below then refuses such a thing.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && create) {
        // O_EXCL with mode 0600 creates the file only if it is still missing. If another process
        // creates it between the two calls, EEXIST leads to opening the existing file instead.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return -1;
    struct stat info {};
    // Refuses anything but a regular file owned by the effective user with no group or other bits.
    // A file with mode 0644 fails, because 0644 & 077 is 044.
    const bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                        info.st_uid == geteuid() && (info.st_mode & 077) == 0;
    if (!usable) {
        ::close(fd);
        // Makes every refusal look like a permission error, whatever fstat may have left in errno.
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

NamedEvent::~NamedEvent() {
    Close();
}

// fd_ starts at -1, so the Close inside the assignment does nothing here.
NamedEvent::NamedEvent(NamedEvent&& other) noexcept {
    *this = std::move(other);
}

// The self check matters: without it, Close would close the descriptor and then copy the -1 back.
NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<NamedEvent> NamedEvent::Attach(const std::wstring& name, bool create, bool* existed) {
    const fs::path base = NamedObjectPath(name, "event");
    if (base.empty())
        return std::nullopt;
    // The guard lives until Attach returns, so both the open and the join happen under it.
    detail::NamedObjectGuard guard(base);
    if (!guard.ok())
        return std::nullopt;
    const int fd = OpenEventFile(base, create);
    if (fd < 0)
        return std::nullopt;
    // Both callers pass a non-null `existed`. Without `create`, a file that no process holds
    // counts as absent, so Open never revives a file left behind.
    if (!detail::JoinPresence(fd, existed) || (!create && !*existed)) {
        ::close(fd);
        return std::nullopt;
    }
    NamedEvent event;
    event.fd_ = fd;
    return event;
}

std::optional<NamedEvent> NamedEvent::Create(const std::wstring& name, bool initiallySet,
                                             bool* alreadyExisted) {
    bool existed = false;
    // `existed` is filled even when the caller passed no pointer, because the stale-state rule
    // below needs it.
    std::optional<NamedEvent> event = Attach(name, true, &existed);
    if (!event)
        return std::nullopt;
    if (alreadyExisted)
        *alreadyExisted = existed;
    // A file left by a process that ended holds a stale state: a new event starts afresh.
    if (!existed && !(initiallySet ? event->Set() : event->Reset()))
        return std::nullopt;
    return event;
}

std::optional<NamedEvent> NamedEvent::Open(const std::wstring& name) {
    bool existed = false;
    return Attach(name, false, &existed);
}

bool NamedEvent::Set() {
    if (fd_ < 0)
        return false;
    // The same single byte at offset 0 is written each time, so repeated Sets keep the length at 1
    // and never depend on the file offset.
    const char mark = '1';
    ssize_t written;
    do {
        written = ::pwrite(fd_, &mark, 1, 0);
    } while (written < 0 && errno == EINTR);
    return written == 1;
}

bool NamedEvent::Reset() {
    // A length of zero is the cleared state that IsSet reads.
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0;
}

bool NamedEvent::IsSet() const {
    struct stat info {};
    return fd_ >= 0 && fstat(fd_, &info) == 0 && info.st_size > 0;
}

// Re-reads the state with pauses of 1, 2, 4, 8 ms and then 10 ms each, never sleeping past the
// deadline. With a timeoutMs of 0 it checks exactly once.
bool NamedEvent::Wait(uint32_t timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (IsSet())
            return true;
        const auto now = std::chrono::steady_clock::now();
        // An invalid handle also ends here, right after the first IsSet fails.
        if (fd_ < 0 || now >= deadline)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

void NamedEvent::Close() {
    // Closing drops the presence lock, exactly as a process's end does.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace plat
