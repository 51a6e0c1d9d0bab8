#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/support/test_env.h"

namespace testenv {

std::string ShellQuote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg)
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ToolRun RunBuiltTool(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "timeout 60 " + ShellQuote(BuiltProgram(program).string());
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    return RunShellCommand(command);
}

ToolRun RunShellCommand(const std::string& command) {
    ToolRun result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        result.output.append(chunk, got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testenv
