#pragma once
// Pieces shared by the Unix-domain socket users of the platform layer (window messages, message
// pipes): an owned descriptor and the address of a socket in a folder.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace plat::detail {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over to the caller.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The address of a socket in a folder, reached through a descriptor of the folder so that the
// length of the folder's path never matters (sun_path holds 108 bytes). The folder descriptor
// must stay open until bind or connect returned.
struct SocketAddress {
    UniqueFd folder;
    sockaddr_un address{};

    bool Make(const std::filesystem::path& folderPath, const std::string& name) {
        folder = UniqueFd(open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid())
            return false;
        const std::string text = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        if (text.size() >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        return true;
    }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&address); }
};

}  // namespace plat::detail
