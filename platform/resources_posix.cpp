#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/resources.h"

namespace plat {

std::filesystem::path OwnExecutableFileForReading() {
    return "/proc/self/exe";
}

int ReadWholeFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    out = std::move(bytes);
    return 0;
}

}  // namespace plat
