/*
 * Replaces a file by writing a uniquely named temporary file in the same folder and renaming it
 * over the target. All work happens relative to an open folder descriptor, so the folder cannot be
 * swapped out between steps. ReplaceFileAtomically opens the target's folder directly, while
 * ReplaceFileBelow first walks down from a root one folder at a time, refusing links. Both then
 * hand the open folder to ReplaceAt. Descriptors are owned by the Fd wrapper, which closes them
 * when it goes out of scope.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "platform/replace_file.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) {
    return std::strerror(error);
}

// Owns one descriptor. A value of -1 means none, and that is what the default constructor, a
// moved-from object and Release leave behind.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swaps instead of closing, so the descriptor this object held before is closed when `other`
    // is destroyed. OpenFoldersBelow relies on this to close the previous folder at the end of
    // each step.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller without closing it, so ReplaceAt can check the result of
    // its own close().
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// A fresh name for replacing `fileName`, created exclusively in the folder and never through a
// link.
int CreateTemporaryAt(int folder, const std::string& fileName, std::string& name) {
    // One generator per thread, so concurrent callers never share random state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = ReplaceTemporaryName(fileName, int(::getpid()), random());
        const int fd = ::openat(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name collision is retried. Any other failure returns -1 at once with errno kept
        // for the caller's message.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Loops because write() may store fewer bytes than asked. A signal before anything is written
// (EINTR) just retries.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Always returns false, so callers can write `return Fail(...)`. The kind is reported only when
// the caller asked for it.
bool Fail(ReplaceFailure kind, std::string text, ReplaceFailure* failure, std::string& error) {
    if (failure)
        *failure = kind;
    error = std::move(text);
    return false;
}

// Replaces `name` inside the open folder; `shown` names the target in error texts.
bool ReplaceAt(int folder, const std::string& name, const uint8_t* data, size_t size,
               const fs::path& shown, std::string& error, ReplaceFailure* failure) {
    if (failure)
        *failure = ReplaceFailure::None;
    // The mode used when nothing is at `name`, or when the existing entry is a link or another
    // user's file.
    mode_t mode = 0644;
    struct stat old {};
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode))
            return Fail(ReplaceFailure::CannotWrite,
                        "refusing to replace folder " + shown.string() + " with a file", failure,
                        error);
        // Only a file of our own: another user's file must not choose who may write ours.
        if (S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
            mode = old.st_mode & 0777;
    }
    std::string temporary;
    // The temporary file starts at 0600 and only gets the final mode by fchmod after all bytes are
    // written.
    Fd file(CreateTemporaryAt(folder, name, temporary));
    if (!file.valid()) {
        const int failed = errno;
        return Fail(ReplaceFailure::CannotCreate,
                    "cannot create a file beside " + shown.string() + ": " + Reason(failed),
                    failure, error);
    }
    bool ok = WriteAll(file.get(), data, size) && ::fchmod(file.get(), mode) == 0 &&
              ::fsync(file.get()) == 0;
    // errno is saved before close() can overwrite it. A failing close still fails a write that
    // otherwise went well.
    int written = ok ? 0 : errno;
    if (::close(file.Release()) != 0 && ok) {
        ok = false;
        written = errno;
    }
    if (!ok) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return Fail(ReplaceFailure::CannotWrite,
                    "cannot write " + shown.string() + ": " + Reason(written), failure, error);
    }
    // renameat replaces an existing link at `name` itself, so the write never lands where a link
    // points.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int failed = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return Fail(ReplaceFailure::CannotWrite,
                    "cannot move into place " + shown.string() + ": " + Reason(failed), failure,
                    error);
    }
    // The rename is done; a folder that cannot be synced keeps the new content all the same.
    ::fsync(folder);
    return true;
}

// Opens `relative` below `root` one folder at a time without following links, creating missing
// folders when asked.
Fd OpenFoldersBelow(const fs::path& root, const fs::path& relative, std::string& error) {
    // The root itself is opened normally. Only the folders below it are opened with O_NOFOLLOW.
    Fd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        error = "cannot open folder " + root.string() + ": " + Reason(errno);
        return Fd();
    }
    fs::path shown = root;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        // Empty and "." components, as in "a//b" or "./a", are skipped without changing the
        // folder.
        if (name.empty() || name == ".")
            continue;
        shown /= part;
        if (name == "..") {
            error = "refusing to leave " + root.string() + " through " + shown.string();
            return Fd();
        }
        // EEXIST is accepted here. The openat below then decides whether the existing entry is a
        // real folder.
        if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create folder " + shown.string() + ": " + Reason(errno);
            return Fd();
        }
        Fd next(
            ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            error = "refusing to write through " + shown.string() +
                    " (not a real folder: " + Reason(errno) + ")";
            return Fd();
        }
        current = std::move(next);
    }
    // An empty `relative` returns the root's own descriptor.
    return current;
}

}  // namespace

bool ReplaceFileAtomically(const fs::path& path, const uint8_t* data, size_t size,
                           std::string& error, ReplaceFailure* failure) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return Fail(ReplaceFailure::CannotCreate, "no file name in " + path.string(), failure,
                    error);
    // A bare name such as "a.txt" has no parent path and is replaced in the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Fd open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!open.valid()) {
        const int failed = errno;
        return Fail(ReplaceFailure::CannotCreate,
                    "cannot open folder " + folder.string() + ": " + Reason(failed), failure,
                    error);
    }
    return ReplaceAt(open.get(), name, data, size, path, error, failure);
}

bool MakeFoldersBelow(const fs::path& root, const fs::path& relative, std::string& error) {
    return OpenFoldersBelow(root, relative, error).valid();
}

bool ReplaceFileBelow(const fs::path& root, const fs::path& relative, const uint8_t* data,
                      size_t size, std::string& error) {
    if (!relative.has_filename()) {
        error = "no file name in " + relative.string();
        return false;
    }
    Fd folder = OpenFoldersBelow(root, relative.parent_path(), error);
    if (!folder.valid())
        return false;
    // For relative "x/y/f", x/y is opened below root and "f" is replaced inside it, while errors
    // name root/x/y/f.
    return ReplaceAt(folder.get(), relative.filename().string(), data, size, root / relative, error,
                     nullptr);
}

}  // namespace plat
