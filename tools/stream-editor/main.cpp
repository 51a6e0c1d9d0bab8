// stream-editor: edits files of its working folder in place with substitutions and deletions
// (see README, "The stream editor"). Exit status 0 when every file was edited, 1 when a file was
// refused or could not be edited, 2 when the arguments or the script are not understood; every
// failure is one line on standard error.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/stream-editor/arguments.h"
#include "tools/stream-editor/file_edit.h"
#include "tools/stream-editor/script.h"

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitNotUnderstood = 2;

// One line, whatever the message quotes from the arguments.
int Fail(int status, const std::string& message) {
    std::string line = "stream-editor: " + message;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    std::fprintf(stderr, "%s\n", line.c_str());
    return status;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    sed::Arguments arguments;
    sed::Script script;
    std::string error;
    if (!sed::ParseArguments(args, arguments, error) ||
        !sed::ParseScript(arguments.script, script, error))
        return Fail(kExitNotUnderstood, error);
    // Every name is checked before the first file changes.
    for (const std::string& file : arguments.files) {
        std::vector<std::string> names;
        if (!sed::SplitRelativePath(file, names, error))
            return Fail(kExitRefused, error);
    }
    for (const std::string& file : arguments.files)
        if (!sed::EditFile(file, script, error))
            return Fail(kExitRefused, error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail(kExitRefused, "out of memory");
    } catch (const std::exception& e) {
        return Fail(kExitRefused, e.what());
    }
}
