#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/replace_file.h"

namespace plat {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

int CreateTemporary(const std::filesystem::path& folder, std::filesystem::path& created) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Not derived from the target's name, so that a name at the length limit still works.
        char name[40];
        std::snprintf(name, sizeof name, ".replace-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        created = folder / name;
        const int fd =
            ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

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

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& path, const uint8_t* data, size_t size,
                           std::string& error) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    mode_t mode = 0644;
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 0777;

    std::filesystem::path temporary;
    const int fd = CreateTemporary(folder, temporary);
    if (fd < 0) {
        error = "cannot create a file in " + folder.string() + ": " + Reason(errno);
        return false;
    }
    bool ok = WriteAll(fd, data, size) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + path.string() + ": " + Reason(failure);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
        ::unlink(temporary.c_str());
        error = "cannot move into place " + path.string() + ": " + Reason(failure);
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace plat
