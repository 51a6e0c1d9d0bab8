#pragma once
// The command line of the editor: options, the script and the files it edits.
#include <string>
#include <vector>

namespace sed {

struct Arguments {
    std::string script;              // the -e scripts joined by newlines, or the first operand
    std::vector<std::string> files;  // relative to the working folder, as given
};

// false with a one-line `error` for anything not understood: options other than -i, -e SCRIPT
// and --, no script, no file, too many or too long values.
bool ParseArguments(const std::vector<std::string>& args, Arguments& out, std::string& error);

}  // namespace sed
