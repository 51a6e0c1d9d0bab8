/*
 * Walks the arguments once, taking each -e script and each operand until "--" ends option
 * handling. When no -e was given, the first operand becomes the script, and the remaining operands
 * are the files. out is reset at the start, so nothing from an earlier call survives.
 */
#include "tools/stream-editor/arguments.h"

#include "tools/stream-editor/limits.h"

namespace sed {

bool ParseArguments(const std::vector<std::string>& args, Arguments& out, std::string& error) {
    out = {};
    bool haveScript = false;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-i") {
            // Files are always edited in place; the option is taken for the familiar form.
        } else if (!optionsEnded && arg == "-e") {
            if (i + 1 == args.size()) {
                error = "option -e needs a script";
                return false;
            }
            // Several -e scripts join into one with newlines: -e 's/a/b/' -e '/x/d' gives
            // "s/a/b/\n/x/d", two commands.
            if (haveScript)
                out.script += '\n';
            out.script += args[++i];
            haveScript = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            operands.push_back(arg);
        }
        // The length is checked after every argument, so a long chain of -e options stops at the
        // first one that passes the bound.
        if (out.script.size() > kMaxScriptBytes) {
            error = "script longer than " + std::to_string(kMaxScriptBytes) + " bytes";
            return false;
        }
    }
    size_t first = 0;
    if (!haveScript) {
        if (operands.empty()) {
            error = "no script";
            return false;
        }
        out.script = operands[0];
        first = 1;
        if (out.script.size() > kMaxScriptBytes) {
            error = "script longer than " + std::to_string(kMaxScriptBytes) + " bytes";
            return false;
        }
    }
    // first skips the operand that was taken as the script.
    out.files.assign(operands.begin() + long(first), operands.end());
    if (out.files.empty()) {
        error = "no file to edit (standard input is not read)";
        return false;
    }
    if (out.files.size() > kMaxFiles) {
        error = "more than " + std::to_string(kMaxFiles) + " files";
        return false;
    }
    return true;
}

}  // namespace sed
