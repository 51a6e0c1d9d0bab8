// Second process for the cross-process window tests.
//   window_peer <runtime folder> [--uid N] serve <class> <title> <ms> [--accept-root]
//       creates a top-level window, prints "handle N", then one line per message until WM_CLOSE
//       or the time is up
//   window_peer <runtime folder> [--uid N] post <handle> <message> <wParam> <lParam>
//       exit code 0 when the message left this process
//   window_peer <runtime folder> [--uid N] copydata <handle> <dwData> <text>
//       prints "result N"; exit code 0 when the receiver answered
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/runtime_folder.h"
#include "platform/text.h"
#include "platform/window.h"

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2)
        return 2;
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
    if (command == "post" && args.size() == 4) {
        return plat::PostMessage(static_cast<plat::WindowHandle>(std::stoul(args[0])),
                                 static_cast<uint32_t>(std::stoul(args[1], nullptr, 0)),
                                 std::stoul(args[2]), std::stol(args[3]))
                   ? 0
                   : 1;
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
