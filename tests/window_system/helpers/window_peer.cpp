// Second process for the cross-process window tests.
//   window_peer <runtime folder> [--uid N] serve <class> <title> <ms> [--accept-root]
//       creates a top-level window, prints "handle N", then one line per message until WM_CLOSE
//       or the time is up
//   window_peer <runtime folder> [--uid N] post <handle> <message> <wParam> <lParam>
//       exit code 0 when the message left this process
//   window_peer <runtime folder> [--uid N] flood <handle> <message> <count>
//       posts the message count times (wParam: its number); exit code 0 when all left
//   window_peer <runtime folder> [--uid N] copydata <handle> <dwData> <text>
//       prints "result N"; exit code 0 when the receiver answered
//   window_peer <runtime folder> [--uid N] rawpost <socket> <handle> <message> <wParam>
//       what a hostile client does: writes a post frame straight to a message socket, without
//       any lookup; exit code 0 when the frame was sent
//   window_peer <runtime folder> [--uid N] rawlisten <socket> <ms>
//       takes over a socket path (removing what is there) and prints "got N" with the size of the
//       first frame that arrives, or "none" when nothing comes in time
// A runtime folder "-" keeps the default one (a sandbox named by LAUNCHER_SANDBOX_ROOT).
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ipc/runtime_folder.h"
#include "platform/text/text.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

// Drops to another user the way a service does: groups first, then the group, then the user.
bool DropTo(unsigned id) {
    return setgroups(0, nullptr) == 0 && setgid(id) == 0 && setuid(id) == 0 && getuid() == id;
}

int Serve(const std::vector<std::string>& args) {
    if (args.size() < 3)
        return 2;
    plat::WindowOptions options;
    options.className = plat::FromUtf8(args[0]);
    options.title = plat::FromUtf8(args[1]);
    options.acceptRoot = args.size() > 3 && args[3] == "--accept-root";
    const uint32_t limit = static_cast<uint32_t>(std::stoul(args[2]));
    plat::WindowHandle window = plat::CreateWindow(
        options, [](plat::WindowHandle self, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == plat::WM_COPYDATA) {
                const auto* block = reinterpret_cast<const plat::CopyDataStruct*>(lParam);
                std::string text(static_cast<const char*>(block->lpData), block->cbData);
                std::printf("copydata %lu %s\n", static_cast<unsigned long>(block->dwData),
                            text.c_str());
                std::fflush(stdout);
                return static_cast<intptr_t>(block->cbData);
            }
            if (message == plat::WM_DESTROY) {
                plat::PostQuitMessage(0);
                return intptr_t{0};
            }
            if (message != plat::WM_CLOSE) {
                std::printf("msg %u %lu %ld\n", message, static_cast<unsigned long>(wParam),
                            static_cast<long>(lParam));
                std::fflush(stdout);
            }
            return plat::DefWindowProc(self, message, wParam, lParam);
        });
    if (window == plat::kNoWindow)
        return 3;
    std::printf("handle %u\n", window);
    std::fflush(stdout);
    plat::Message message;
    while (plat::GetMessageTimeout(message, limit))
        plat::DispatchMessage(message);
    return 0;
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The frame layout of the message socket, written out by hand as an outsider would.
int RawPost(const std::vector<std::string>& args) {
    if (args.size() != 4)
        return 2;
    sockaddr_un address{};
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // A listener that never accepts must not hold this helper (and the test waiting on it).
    timeval limit{2, 0};
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0 ||
        !MakeAddress(args[0], address) ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return 1;
    }
    unsigned char frame[40] = {};
    const uint32_t magic = 0x534D574C, target = std::stoul(args[1]);
    const uint32_t message = std::stoul(args[2], nullptr, 0);
    const uint16_t version = 1, kind = 1;
    const uint64_t wParam = std::stoull(args[3]);
    std::memcpy(frame, &magic, 4);
    std::memcpy(frame + 4, &version, 2);
    std::memcpy(frame + 6, &kind, 2);
    std::memcpy(frame + 8, &target, 4);
    std::memcpy(frame + 12, &message, 4);
    std::memcpy(frame + 16, &wParam, 8);
    return send(fd, frame, sizeof(frame), MSG_NOSIGNAL) == sizeof(frame) ? 0 : 1;
}

int RawListen(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return 2;
    sockaddr_un address{};
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    unlink(args[0].c_str());
    if (fd < 0 || !MakeAddress(args[0], address) ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 8) != 0) {
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    pollfd waitFor{fd, POLLIN, 0};
    int client = poll(&waitFor, 1, std::stoi(args[1])) > 0 ? accept(fd, nullptr, nullptr) : -1;
    char buffer[256];
    pollfd data{client, POLLIN, 0};
    ssize_t got =
        client >= 0 && poll(&data, 1, 1000) > 0 ? recv(client, buffer, sizeof(buffer), 0) : -1;
    if (got > 0) {
        std::printf("got %zd\n", got);
    } else {
        std::printf("none\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2)
        return 2;
    if (args[0] != "-")
        plat::SetRuntimeFolder(args[0]);
    args.erase(args.begin());
    if (args[0] == "--uid") {
        if (args.size() < 3 || !DropTo(static_cast<unsigned>(std::stoul(args[1]))))
            return 4;
        args.erase(args.begin(), args.begin() + 2);
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "serve")
        return Serve(args);
    if (command == "rawpost")
        return RawPost(args);
    if (command == "rawlisten")
        return RawListen(args);
    if (command == "post" && args.size() == 4) {
        return plat::PostMessage(static_cast<plat::WindowHandle>(std::stoul(args[0])),
                                 static_cast<uint32_t>(std::stoul(args[1], nullptr, 0)),
                                 std::stoul(args[2]), std::stol(args[3]))
                   ? 0
                   : 1;
    }
    if (command == "flood" && args.size() == 3) {
        const auto window = static_cast<plat::WindowHandle>(std::stoul(args[0]));
        const auto message = static_cast<uint32_t>(std::stoul(args[1], nullptr, 0));
        const unsigned long count = std::stoul(args[2]);
        for (unsigned long i = 0; i < count; ++i) {
            if (!plat::PostMessage(window, message, i, 0))
                return 1;
        }
        return 0;
    }
    if (command == "copydata" && args.size() == 3) {
        plat::CopyDataStruct block{std::stoul(args[1]), static_cast<uint32_t>(args[2].size()),
                                   args[2].data()};
        intptr_t result = 0;
        bool answered = plat::SendMessageTimeout(
            static_cast<plat::WindowHandle>(std::stoul(args[0])), plat::WM_COPYDATA, 0,
            reinterpret_cast<intptr_t>(&block), 5000, &result);
        std::printf("result %ld\n", static_cast<long>(result));
        return answered ? 0 : 1;
    }
    return 2;
}
