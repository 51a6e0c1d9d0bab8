/*
 * Wraps POSIX descriptors: FileHandle opens, reads, writes and changes one file, FolderHandle
 * resolves names relative to an open folder so a later swap of a path for a link cannot redirect
 * it, and free functions cover identities, moves and removals by path. Opens refuse pipes, sockets
 * and folders, refuse links where the mode says so, and reading takes regular files only. Failures
 * are reported through the handle's lastError_, errno or an out-parameter, depending on the
 * method.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/files/file.h"
#include "platform/files/file_identity_posix.h"
#include "platform/files/folder_listing_posix.h"

namespace plat {

namespace {

// Seconds and nanoseconds become one count: an st_mtim of 12 s and 500 ns gives 12 * 1000000000 +
// 500 = 12000000500.
void IdentityOfStatus(const struct stat& st, FileIdentity& out) {
    constexpr int64_t kNs = 1000000000;
    out.device = uint64_t(st.st_dev);
    out.inode = uint64_t(st.st_ino);
    out.size = uint64_t(st.st_size);
    out.modifiedNs = int64_t(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec;
    out.changedNs = int64_t(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec;
}

}  // namespace

bool IdentityOfDescriptor(int fd, FileIdentity& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    IdentityOfStatus(st, out);
    return true;
}

namespace {

bool RegularFileIdentityAt(int folder, const char* name, FileIdentity& out) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link at the name report itself, so it fails the regular-file
    // test.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    IdentityOfStatus(st, out);
    return true;
}

}  // namespace

bool RegularFileIdentity(const std::string& path, FileIdentity& out) {
    return !path.empty() && RegularFileIdentityAt(AT_FDCWD, path.c_str(), out);
}

FileIdentities::~FileIdentities() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileIdentities::RegularFileIdentity(const std::string& path, FileIdentity& out) {
    // Example: /a/b/c splits into folder /a/b and name c; /c gives an empty folder, opened as /; a
    // path without a slash, or ending in one, takes the whole-path lookup.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return plat::RegularFileIdentity(path, out);
    const std::string_view folder = std::string_view(path).substr(0, slash);
    // The folder is reopened only when it differs from the last one asked for; opened_ also
    // remembers a failed open, so that folder is not tried again.
    if (!opened_ || folder != folder_) {
        if (fd_ >= 0)
            ::close(fd_);
        folder_.assign(folder);
        // Links on the way are followed, as a lookup of the whole path follows them.
        fd_ = ::open(folder_.empty() ? "/" : folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        opened_ = true;
    }
    // A folder that could not be opened leaves each of its files to the whole-path lookup.
    if (fd_ < 0)
        return plat::RegularFileIdentity(path, out);
    return RegularFileIdentityAt(fd_, path.c_str() + slash + 1, out);
}

namespace {

int OpenFlags(FileOpen mode) {
    switch (mode) {
        case FileOpen::ReadExisting:
            return O_RDONLY;
        case FileOpen::ReadExistingNoLink:
            return O_RDONLY | O_NOFOLLOW;
        case FileOpen::WriteAlways:
            return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
        case FileOpen::ReadWriteAlways:
            return O_RDWR | O_CREAT | O_NOFOLLOW;
        case FileOpen::CreateNew:
            return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    }
    return -1;
}

// Why an opened name is not a file this mode may use (0 when it is). A folder opens for reading
// but is not a file; a pipe never ends or waits for a peer; reading a device such as /dev/zero
// never ends, so reading takes regular files only.
int OpenRefusal(int fd, FileOpen mode) {
    // fstat on the descriptor checks the object actually opened, not whatever the name points to
    // by now.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return ENXIO;
    if ((mode == FileOpen::ReadExisting || mode == FileOpen::ReadExistingNoLink) &&
        !S_ISREG(st.st_mode))
        return ENXIO;
    return 0;
}

}  // namespace

FileHandle::~FileHandle() {
    Close();
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), lastError_(other.lastError_) {
    other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        lastError_ = other.lastError_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileHandle::Open(const std::string& path, FileOpen mode) {
    return OpenAt(AT_FDCWD, path, mode);
}

bool FileHandle::OpenAt(int at, const std::string& path, FileOpen mode) {
    // A handle already open refuses a second open with EBUSY, so its descriptor is never
    // overwritten and leaked.
    if (fd_ >= 0) {
        lastError_ = EBUSY;
        return false;
    }
    int flags = OpenFlags(mode);
    if (flags < 0 || path.empty()) {
        lastError_ = EINVAL;
        return false;
    }
    int fd;
    // Without O_NONBLOCK, opening a pipe planted at the name would wait for its other end forever.
    do {
        // Mode 0644, less the umask, applies only when the flags create the file.
        fd = ::openat(at, path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    const int refused = OpenRefusal(fd, mode);
    // After the type check the descriptor is made blocking again, so later reads and writes wait
    // as usual; either failure closes it and leaves the handle invalid.
    if (refused != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        lastError_ = refused != 0 ? refused : errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool FileHandle::Close() {
    if (fd_ < 0)
        return false;
    int fd = fd_;
    // fd_ is cleared before close, so a failed close still leaves the handle invalid and a second
    // Close returns false; EINTR counts as success.
    fd_ = -1;
    // The descriptor is released even when close reports an error; retrying could close another.
    if (::close(fd) != 0 && errno != EINTR) {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool FileHandle::Read(void* buffer, uint32_t count, uint32_t* got) {
    // *got is zeroed first so a failure reports nothing read; a single read call may return fewer
    // than count bytes before the end.
    if (got)
        *got = 0;
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    ssize_t n;
    do {
        n = ::read(fd_, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        lastError_ = errno;
        return false;
    }
    if (got)
        *got = uint32_t(n);
    return true;
}

bool FileHandle::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* got,
                        int* error) const {
    *got = 0;
    // pread takes a signed off_t, so offsets above INT64_MAX are refused with EINVAL; the method
    // is const, so no lastError_ is kept.
    if (fd_ < 0 || offset > uint64_t(INT64_MAX)) {
        if (error)
            *error = fd_ < 0 ? EBADF : EINVAL;
        return false;
    }
    auto* into = static_cast<uint8_t*>(buffer);
    // Reads until count bytes or the end: 100 bytes asked at 4000 of a 4050-byte file give 50,
    // then pread returns 0 and the call returns true with *got 50.
    while (*got < count) {
        const ssize_t n = ::pread(fd_, into + *got, count - *got, off_t(offset + *got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errno;
            return false;
        }
        if (n == 0)
            break;
        *got += uint32_t(n);
    }
    return true;
}

bool FileHandle::Write(const void* data, uint32_t count) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    uint32_t left = count;
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastError_ = errno;
            return false;
        }
        // A write of zero bytes would leave the loop spinning, so it is reported as EIO.
        if (n == 0) {
            lastError_ = EIO;
            return false;
        }
        p += n;
        left -= uint32_t(n);
    }
    return true;
}

bool FileHandle::IsOwnSoleFile() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_nlink == 1;
}

bool FileHandle::Seek(int64_t position) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    // A negative position is refused with EINVAL before lseek is reached.
    if (position < 0 || ::lseek(fd_, off_t(position), SEEK_SET) < 0) {
        lastError_ = position < 0 ? EINVAL : errno;
        return false;
    }
    return true;
}

bool FileHandle::SetEndOfFile() {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    // The file is cut or extended to the current position: after Seek(10) on a 100-byte file it
    // becomes 10 bytes long.
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd_, at) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

int64_t FileHandle::Size() const {
    if (fd_ < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool FileHandle::Identity(FileIdentity& out) const {
    return fd_ >= 0 && IdentityOfDescriptor(fd_, out);
}

int FileHandle::PermissionBits() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

void FileHandle::AdviseSequentialOnce() {
    if (fd_ >= 0) {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_NOREUSE);
    }
}

bool FileHandle::Flush() {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    if (::fsync(fd_) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool FileHandle::MakeWritable() {
    struct stat st {};
    // The bits already set are kept and owner write is added: mode 0444 becomes 0644.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || ::fchmod(fd_, (st.st_mode & 07777) | S_IWUSR) != 0) {
        lastError_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool FileHandle::SetMode(uint32_t mode) {
    if (fd_ < 0 || (mode & ~07777u) != 0 || ::fchmod(fd_, mode_t(mode)) != 0) {
        // The error names the first check that failed: EBADF for no file, EINVAL for bits above
        // 07777, otherwise the errno of fchmod.
        lastError_ = fd_ < 0 ? EBADF : (mode & ~07777u) != 0 ? EINVAL : errno;
        return false;
    }
    return true;
}

namespace {

bool MoveNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target name exists, in one step.
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL and ENOSYS lead to the fallback; every other error returns with the errno of
    // renameat2.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link fails when the target exists, so nothing is lost.
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
        return false;
    // When the old name cannot be removed, the new link is taken away again so the file keeps only
    // its first name; errno keeps the unlink error.
    if (::unlinkat(fromFolder, from, 0) != 0) {
        int saved = errno;
        ::unlinkat(toFolder, to, 0);
        errno = saved;
        return false;
    }
    return true;
}

int OpenFolder(int at, const char* path) {
    int fd;
    do {
        // O_NOFOLLOW refuses a link at the last name and O_DIRECTORY anything that is not a
        // folder.
        fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
    return MoveNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

bool RemoveFileName(const std::string& path) {
    // A name that is already absent counts as removed.
    return !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

bool CreatePrivateFolder(const std::string& path) {
    return !path.empty() && ::mkdir(path.c_str(), 0700) == 0;
}

bool IsOwnFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FolderHandle::Open(const std::string& path) {
    if (fd_ >= 0 || path.empty()) {
        errno = fd_ >= 0 ? EBUSY : EINVAL;
        return false;
    }
    // A trailing slash would make the kernel follow a link at the last name.
    std::string name = path;
    // The loop stops at one character, so / stays / while /tmp/x// becomes /tmp/x.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    fd_ = OpenFolder(AT_FDCWD, name.c_str());
    return fd_ >= 0;
}

bool FolderHandle::OpenChild(const std::string& name, FolderHandle& child) const {
    // A name holding a slash is refused so the open stays one level inside this folder, and child
    // must not be open already.
    if (fd_ < 0 || child.fd_ >= 0 || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    child.fd_ = OpenFolder(fd_, name.c_str());
    return child.fd_ >= 0;
}

bool FolderHandle::OpenFile(const std::string& name, FileOpen mode, FileHandle& file) const {
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos) {
        file.lastError_ = EINVAL;
        errno = EINVAL;
        return false;
    }
    if (file.OpenAt(fd_, name, mode))
        return true;
    // errno mirrors the file's LastError, so callers may read either.
    errno = file.LastError();
    return false;
}

bool FolderHandle::MoveNoReplace(const std::string& name, const FolderHandle& target,
                                 const std::string& newName) const {
    if (fd_ < 0 || target.fd_ < 0 || name.empty() || newName.empty()) {
        errno = EINVAL;
        return false;
    }
    return MoveNoReplaceAt(fd_, name.c_str(), target.fd_, newName.c_str());
}

bool FolderHandle::List(std::vector<FolderEntry>& out) const {
    out.clear();
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // The listing reads through its own descriptor, so this handle keeps its position and stays
    // usable.
    const int listed = OpenFolder(fd_, ".");
    return listed >= 0 && ListOpenFolder(listed, out);
}

bool FolderHandle::RemoveFile(const std::string& name) const {
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    // Without AT_REMOVEDIR, unlinkat refuses a folder, and an absent name counts as gone.
    return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool FolderHandle::RemoveEmptyFolder(const std::string& name) const {
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    // Unlike RemoveFile, an absent name here is a failure.
    return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

int LastSystemError() {
    return errno;
}

}  // namespace plat
