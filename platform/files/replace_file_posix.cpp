/*
 * Replaces files through a temporary written beside them, in a folder reached without following
 * links below the root. FileReplacement holds the folder descriptor and the temporary's descriptor
 * and name across Begin, Write and Commit, in that order. Every failure goes through Fail, which
 * calls Abandon, so the temporary is unlinked and the descriptors released. ReplaceFileAtomically
 * and ReplaceFileBelow run the three steps for content held in memory, and MakeFoldersBelow uses
 * only the folder walk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "platform/files/folder_step_posix.h"
#include "platform/files/replace_file.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) {
    return std::strerror(error);
}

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
    // Assignment swaps, so the descriptor held before moves into the source and is closed when the
    // source dies. This is how each parent folder closes during the walk.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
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
    // Seeded once per thread, so writers on different threads do not share one generator.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // Only a name collision retries. Any other error returns -1 at once with openat's errno, and
    // after 16 collisions errno is set to EEXIST. Mode 0600 keeps others out until Commit's fchmod
    // sets the final bits.
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = ReplaceTemporaryName(fileName, int(::getpid()), random());
        const int fd = ::openat(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances by what it took and retries
        // after EINTR.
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

// Opens `relative` below `root` one folder at a time without following links, creating missing
// folders when asked.
Fd OpenFoldersBelow(const fs::path& root, const fs::path& relative, std::string& error) {
    // The root is opened by the path as given; refusing links starts with the names below it.
    Fd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        error = "cannot open folder " + root.string() + ": " + Reason(errno);
        return Fd();
    }
    std::vector<std::string> names;
    if (!FolderNamesBelow(root, relative, names, error))
        return Fd();
    fs::path shown = root;
    for (const std::string& name : names) {
        shown /= name;
        bool cannotMake = false;
        Fd next(OpenOrMakeFolderAt(current.get(), name.c_str(), cannotMake));
        if (!next.valid()) {
            error = FolderStepError(shown, errno, cannotMake);
            return Fd();
        }
        // The previous parent folder goes into `next` and is closed at the end of this iteration.
        current = std::move(next);
    }
    return current;
}

}  // namespace

FileReplacement::~FileReplacement() {
    Abandon();
}

bool FileReplacement::Fail(ReplaceFailure kind, int systemError, std::string text,
                           std::string& error) {
    Abandon();
    failure_ = kind;
    systemError_ = systemError;
    error = std::move(text);
    return false;
}

void FileReplacement::Abandon() {
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    if (folder_ >= 0) {
        // The temporary is unlinked through the folder descriptor, so this happens only while the
        // folder is open. A folder from folders_ is not closed here, since it belongs to
        // heldFolder_.
        if (!temporary_.empty())
            ::unlinkat(folder_, temporary_.c_str(), 0);
        if (!heldFolder_)
            ::close(folder_);
        folder_ = -1;
    }
    heldFolder_.reset();
    temporary_.clear();
}

bool FileReplacement::Begin(const fs::path& root, const fs::path& relative, std::string& error) {
    Abandon();
    failure_ = ReplaceFailure::None;
    systemError_ = 0;
    shown_ = root / relative;
    // The filename of a path ending in a slash is empty, so such a path is refused before any
    // folder is made.
    name_ = relative.filename().string();
    if (name_.empty() || name_ == "." || name_ == "..")
        return Fail(ReplaceFailure::CannotCreate, EINVAL, "no file name in " + shown_.string(),
                    error);
    if (folders_) {
        int failed = 0;
        heldFolder_ = folders_->Open(relative.parent_path(), error, failed);
        if (!heldFolder_)
            return Fail(ReplaceFailure::CannotCreate, failed, error, error);
        folder_ = heldFolder_->Descriptor();
    } else {
        Fd folder = OpenFoldersBelow(root, relative.parent_path(), error);
        if (!folder.valid()) {
            const int failed = errno;
            return Fail(ReplaceFailure::CannotCreate, failed, error, error);
        }
        folder_ = folder.Release();
    }
    mode_ = 0644;
    struct stat old {};
    // A link or other non-folder at the name keeps 0644 and is replaced by the rename itself,
    // never followed.
    if (::fstatat(folder_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode))
            return Fail(ReplaceFailure::CannotWrite, EISDIR,
                        "refusing to replace folder " + shown_.string() + " with a file", error);
        // Only a file of our own: another user's file must not choose who may write ours.
        if (S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
            mode_ = old.st_mode & 0777;
    }
    written_ = handed_ = 0;
    file_ = CreateTemporaryAt(folder_, name_, temporary_);
    if (file_ < 0) {
        const int failed = errno;
        temporary_.clear();
        return Fail(ReplaceFailure::CannotCreate, failed,
                    "cannot create a file beside " + shown_.string() + ": " + Reason(failed),
                    error);
    }
    return true;
}

bool FileReplacement::Write(const uint8_t* data, size_t size, std::string& error) {
    if (file_ < 0)
        return Fail(ReplaceFailure::CannotWrite, EBADF, "no file is being written", error);
    if (!WriteAll(file_, data, size)) {
        const int failed = errno;
        return Fail(ReplaceFailure::CannotWrite, failed,
                    "cannot write " + shown_.string() + ": " + Reason(failed), error);
    }
    written_ += size;
    // Only with LeaveUnsynced and a write-behind: once kWindowBytes or more have been written
    // since the last hand-off, that range goes to behind_.
    if (behind_ && !syncEach_ && written_ - handed_ >= WriteBehind::kWindowBytes) {
        behind_->Hand(file_, handed_, written_);
        handed_ = written_;
    }
    return true;
}

bool FileReplacement::Commit(std::string& error) {
    if (file_ < 0)
        return Fail(ReplaceFailure::CannotWrite, EBADF, "no file is being written", error);
    // fchmod comes before the rename, so the file appears with its final bits. With syncEach_, the
    // data is on disk before the name points at it.
    bool ok = ::fchmod(file_, mode_) == 0 && (!syncEach_ || ::fsync(file_) == 0);
    // A small file is left to the kernel's own writeback: starting the disk for each of
    // thousands of small files costs more than their pages do.
    if (ok && behind_ && !syncEach_ && written_ >= WriteBehind::kSmallestFileBytes)
        behind_->Hand(file_, handed_, written_);
    int failed = ok ? 0 : errno;
    // close can report a delayed write error, so it counts when nothing failed before. An earlier
    // error is kept over it.
    if (::close(file_) != 0 && ok) {
        ok = false;
        failed = errno;
    }
    // Cleared before Fail, so Abandon does not close the descriptor a second time.
    file_ = -1;
    if (!ok)
        return Fail(ReplaceFailure::CannotWrite, failed,
                    "cannot write " + shown_.string() + ": " + Reason(failed), error);
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        failed = errno;
        return Fail(ReplaceFailure::CannotWrite, failed,
                    "cannot move into place " + shown_.string() + ": " + Reason(failed), error);
    }
    // Cleared so that the Abandon below does not unlink the name, which now holds the new content.
    temporary_.clear();
    // The rename is done; a folder that cannot be synced keeps the new content all the same.
    if (syncEach_)
        ::fsync(folder_);
    // Here Abandon only closes or releases the folder, since the file and the temporary are
    // already gone.
    Abandon();
    return true;
}

namespace {

bool ReplaceWhole(const fs::path& root, const fs::path& relative, const uint8_t* data, size_t size,
                  std::string& error, ReplaceFailure* failure) {
    FileReplacement replacement;
    // Each step stops the chain on failure. Fail has already removed the temporary, so the
    // destructor finds nothing left to clean up.
    const bool ok = replacement.Begin(root, relative, error) &&
                    replacement.Write(data, size, error) && replacement.Commit(error);
    if (failure)
        *failure = replacement.Failure();
    return ok;
}

}  // namespace

bool ReplaceFileAtomically(const fs::path& path, const uint8_t* data, size_t size,
                           std::string& error, ReplaceFailure* failure) {
    // A bare file name is replaced in the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return ReplaceWhole(folder, path.filename(), data, size, error, failure);
}

bool MakeFoldersBelow(const fs::path& root, const fs::path& relative, std::string& error) {
    return OpenFoldersBelow(root, relative, error).valid();
}

bool ReplaceFileBelow(const fs::path& root, const fs::path& relative, const uint8_t* data,
                      size_t size, std::string& error) {
    return ReplaceWhole(root, relative, data, size, error, nullptr);
}

}  // namespace plat
