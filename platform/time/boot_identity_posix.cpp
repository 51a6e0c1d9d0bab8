#include "platform/time/boot_identity.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

std::string BootIdentity() {
    // A UUID in text, chosen by the kernel at every boot.
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[65];
    const ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0)
        return {};
    size_t length = size_t(got);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    return std::string(text, length);
}

}  // namespace plat
