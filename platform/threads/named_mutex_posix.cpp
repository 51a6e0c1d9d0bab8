/*
 * Builds a cross-process mutex from two lock files next to the path that NamedObjectPath gives:
 * "<base>.lock" marks that a process holds the mutex, and an exclusive flock on "<base>.owner" is
 * ownership. Create and Open both open these files while a NamedObjectGuard lives, then call
 * JoinPresence to learn whether another holder was present. Acquire and Release only lock and
 * unlock the owner file. The object's mutex state is owned_ plus the two descriptors. Close, like
 * the end of the process, closes both descriptors, and the locks go with them.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/file_lock_posix.h"
#include "platform/files/safe_file_name.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/text/text.h"
#include "platform/threads/named_mutex.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// The length limit handed to EscapeFileName for the escaped stem.
constexpr size_t kMaxStem = 160;

// Applied to each byte of the UTF-8 form, so every non-ASCII byte falls outside and gets escaped.
bool KeepInStem(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '{' || c == '}';
}

std::string SafeStem(const std::wstring& name) {
    return detail::EscapeFileName(ToUtf8(name), KeepInStem, kMaxStem);
}

}  // namespace

// Worked example: "Global\\Foo" with kind "mutex" gives SystemRuntimeFolder()/"mutex.Foo". Both
// "Local\\Foo" and "Foo" give RuntimeFolder()/"mutex.Foo", so they name the same object.
fs::path NamedObjectPath(const std::wstring& name, const std::string& kind) {
    static const std::wstring kGlobal = L"Global\\";
    static const std::wstring kLocal = L"Local\\";
    fs::path folder;
    std::wstring rest = name;
    // The prefix test is case-sensitive. "global\\Foo" goes to the user folder, with its backslash
    // passed on to SafeStem.
    if (name.starts_with(kGlobal)) {
        folder = SystemRuntimeFolder();
        rest = name.substr(kGlobal.size());
    } else {
        folder = RuntimeFolder();
        if (name.starts_with(kLocal))
            rest = name.substr(kLocal.size());
    }
    // An empty path is the failure answer that every caller checks.
    if (folder.empty())
        return {};
    return folder / (kind + "." + SafeStem(rest));
}

NamedMutex::~NamedMutex() {
    Close();
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept {
    *this = std::move(other);
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        Close();
        presenceFd_ = other.presenceFd_;
        ownerFd_ = other.ownerFd_;
        owned_ = other.owned_;
        other.presenceFd_ = -1;
        other.ownerFd_ = -1;
        other.owned_ = false;
    }
    return *this;
}

std::optional<NamedMutex> NamedMutex::Create(const std::wstring& name, bool initialOwner,
                                             bool* alreadyExisted) {
    const fs::path base = NamedObjectPath(name, "mutex");
    if (base.empty())
        return std::nullopt;
    detail::NamedObjectGuard guard(base);
    if (!guard.ok())
        return std::nullopt;

    NamedMutex mutex;
    // If either file fails to open, the local mutex's destructor closes whichever one did open.
    mutex.presenceFd_ = detail::OpenLockFile(fs::path(base.string() + ".lock"));
    mutex.ownerFd_ = detail::OpenLockFile(fs::path(base.string() + ".owner"));
    if (mutex.presenceFd_ < 0 || mutex.ownerFd_ < 0)
        return std::nullopt;
    bool existed = false;
    if (!detail::JoinPresence(mutex.presenceFd_, &existed))
        return std::nullopt;
    if (alreadyExisted)
        *alreadyExisted = existed;
    // LOCK_NB takes ownership only if the lock is free right now. If that fails, Create still
    // succeeds but unowned, which IsOwned shows.
    if (initialOwner && !existed)
        mutex.owned_ = detail::FlockRetry(mutex.ownerFd_, LOCK_EX | LOCK_NB) == 0;
    return mutex;
}

std::optional<NamedMutex> NamedMutex::Open(const std::wstring& name) {
    const fs::path base = NamedObjectPath(name, "mutex");
    if (base.empty())
        return std::nullopt;
    const fs::path presencePath = base.string() + ".lock";
    std::error_code ec;
    // A name that was never used is answered here, before the guard is taken or any lock file is
    // opened.
    if (!fs::exists(fs::symlink_status(presencePath, ec)))
        return std::nullopt;
    detail::NamedObjectGuard guard(base);
    if (!guard.ok())
        return std::nullopt;

    NamedMutex mutex;
    mutex.presenceFd_ = detail::OpenLockFile(presencePath);
    if (mutex.presenceFd_ < 0)
        return std::nullopt;
    bool existed = false;
    // If no other process holds the presence file, the mutex counts as gone. The local object's
    // destructor closes the presence descriptor.
    if (!detail::JoinPresence(mutex.presenceFd_, &existed) || !existed)
        return std::nullopt;
    // The owner file is opened only after the mutex is known to exist.
    mutex.ownerFd_ = detail::OpenLockFile(fs::path(base.string() + ".owner"));
    if (mutex.ownerFd_ < 0)
        return std::nullopt;
    return mutex;
}

bool NamedMutex::Acquire(uint32_t timeoutMs) {
    if (ownerFd_ < 0)
        return false;
    // 0xFFFFFFFF ("no limit") still ends, after about 49 days.
    if (!owned_)
        owned_ = detail::FlockWithin(ownerFd_, LOCK_EX, timeoutMs);
    return owned_;
}

bool NamedMutex::Release() {
    if (!owned_ || ownerFd_ < 0)
        return false;
    // owned_ is cleared before unlocking, so even a failed unlock leaves the object not owned.
    owned_ = false;
    return detail::FlockRetry(ownerFd_, LOCK_UN) == 0;
}

void NamedMutex::Close() {
    // Closing the descriptors drops both locks, exactly as a process's end does.
    if (ownerFd_ >= 0)
        ::close(ownerFd_);
    if (presenceFd_ >= 0)
        ::close(presenceFd_);
    ownerFd_ = -1;
    presenceFd_ = -1;
    owned_ = false;
}

// Opens a handle and drops it at once, which briefly joins the holders of the presence file.
bool NamedMutexExists(const std::wstring& name) {
    return NamedMutex::Open(name).has_value();
}

}  // namespace plat
