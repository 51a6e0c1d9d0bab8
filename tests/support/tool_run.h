#pragma once
// Runs a program this project builds, as a user would from a shell, and collects what it prints.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

struct ToolRun {
    int exitCode = -1;   // -1 when the program did not exit normally
    std::string output;  // standard output and error together
};

// The program is bounded to 60 seconds, so that one waiting on its input fails the test instead
// of hanging it.
ToolRun RunBuiltTool(const std::string& program, const std::vector<std::string>& args);

// Runs a command line of the test's own making through the shell, collecting standard output
// and error; the caller bounds it (timeout) and quotes every value with ShellQuote.
ToolRun RunShellCommand(const std::string& command);
std::string ShellQuote(const std::string& arg);

}  // namespace testenv

namespace testenv {

// Writes the built launcher to `exe` with its resource archive's "config.xml" changed: each pair
// replaces the first occurrence of its first text with its second. `scratch` holds the archive on
// the way. The further resource-tool steps run on `exe` after (each without the program name).
// "" when done, else what failed.
std::string MakeLauncherWithConfig(const std::filesystem::path& exe,
                                   const std::filesystem::path& scratch,
                                   const std::vector<std::pair<std::string, std::string>>& changes,
                                   const std::vector<std::vector<std::string>>& resourceSteps = {});

}  // namespace testenv
