// Connecting to an X server that takes the connection and never answers: the wait is bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "window_system/display.h"
#include "window_system/x11/x11_display.h"

namespace {

// A display :N whose socket takes connections and never answers (an abstract socket, which
// the X library tries first; nothing lands in the file system).
class SilentDisplay {
public:
    SilentDisplay() {
        for (int number = 700; number < 800 && fd_ < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                listen(fd, 4) == 0) {
                fd_ = fd;
                name_ = ":" + std::to_string(number);
            } else {
                close(fd);
            }
        }
    }
    ~SilentDisplay() {
        if (fd_ >= 0)
            close(fd_);
    }
    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

TEST(X11Connect, AServerThatNeverAnswersIsGivenUpAfterTheLimit) {
    // Kept to the end of the process: the connecting thread left behind still waits on it, and a
    // server that went away would send that thread into Xlib's error path while the process ends.
    static SilentDisplay& silent = *new SilentDisplay;
    ASSERT_FALSE(silent.Name().empty());
    std::string error;
    EXPECT_FALSE(
        plat::CX11Display::Open(&error, silent.Name().c_str(), std::chrono::milliseconds(300)));
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    EXPECT_EQ(plat::GetThreadDisplay(), nullptr);
}

}  // namespace
