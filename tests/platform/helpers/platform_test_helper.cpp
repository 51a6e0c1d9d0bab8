// A second process for the platform tests.
//   hold-mutex <user folder> <system folder> <name> <ready file>
//       creates the named mutex owned, writes the ready file, then waits until it is killed.
//   write-registry <registry folder> <key> <prefix> <count>
//       writes <count> string values named <prefix><n> into the key of the current-user root.
//   touch-memory <MiB>
//       makes <MiB> mebibytes resident (every page written) and exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/ipc/runtime_folder.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "platform/threads/named_mutex.h"

namespace {

int HoldMutex(char** argv) {
    plat::SetRuntimeFolder(argv[2]);
    plat::SetSystemRuntimeFolder(argv[3]);
    bool existed = false;
    auto mutex = plat::NamedMutex::Create(plat::FromUtf8(argv[4]), true, &existed);
    if (!mutex || existed || !mutex->IsOwned())
        return 2;
    std::ofstream(argv[5]) << "held\n";
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

int WriteRegistry(char** argv) {
    plat::SetRegistryLocation(plat::RegRoot::CurrentUser, argv[2]);
    const std::wstring key = plat::FromUtf8(argv[3]);
    const std::wstring prefix = plat::FromUtf8(argv[4]);
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
        const std::wstring name = prefix + std::to_wstring(i);
        if (!plat::RegSetString(plat::RegRoot::CurrentUser, key, name, name))
            return 3;
    }
    return 0;
}

int TouchMemory(char** argv) {
    const size_t bytes = size_t(std::strtoull(argv[2], nullptr, 10)) << 20;
    auto block = std::make_unique<char[]>(bytes);
    // Volatile writes cannot be left out, so every page really becomes resident.
    volatile char* page = block.get();
    for (size_t at = 0; at < bytes; at += 4096)
        page[at] = char(at >> 12);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hold-mutex" && argc == 6)
        return HoldMutex(argv);
    if (command == "write-registry" && argc == 6)
        return WriteRegistry(argv);
    if (command == "touch-memory" && argc == 3)
        return TouchMemory(argv);
    std::fprintf(stderr,
                 "usage: platform_test_helper hold-mutex|write-registry|touch-memory ...\n");
    return 1;
}
