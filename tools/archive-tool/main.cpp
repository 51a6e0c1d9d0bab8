// archive-tool: lists, tests and extracts archives with the launcher's own readers, and writes
// stored RAR archives of a folder.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/archive-tool/commands.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: archive-tool list ARCHIVE\n"
                 "       archive-tool test ARCHIVE\n"
                 "       archive-tool extract ARCHIVE DEST\n"
                 "       archive-tool create-rar OUT.rar FOLDER\n");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const std::string& command = args[0];
    if (command == "list" && args.size() == 2)
        return RunList(args[1]);
    if (command == "test" && args.size() == 2)
        return RunTest(args[1]);
    if (command == "extract" && args.size() == 3)
        return RunExtract(args[1], args[2]);
    if (command == "create-rar" && args.size() == 3)
        return RunCreateRar(args[1], args[2]);
    return Usage();
}
