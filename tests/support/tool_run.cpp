/*
 * Runs programs through popen with standard error merged into standard output, and returns the
 * text together with the exit status. MakeLauncherWithConfig builds on this: it copies the
 * resource archive, edits config.xml, packs it with archive-tool, and writes it into a copy of the
 * launcher with resource-tool.
 */
#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/support/test_env.h"

namespace testenv {

// Each ' becomes '\'' (close, escaped quote, reopen), so the shell reads every character
// literally: it's gives 'it'\''s'.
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
    // Both streams reach the same pipe; if popen fails, exitCode stays -1 and output stays empty.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        result.output.append(chunk, got);
    const int status = pclose(pipe);
    // A program ended by a signal counts as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string MakeLauncherWithConfig(const std::filesystem::path& exe,
                                   const std::filesystem::path& scratch,
                                   const std::vector<std::pair<std::string, std::string>>& changes,
                                   const std::vector<std::vector<std::string>>& resourceSteps) {
    namespace fs = std::filesystem;
    const fs::path archive = scratch / "launcher-archive";
    // Removed first so that files from an earlier call cannot mix with the fresh copy.
    fs::remove_all(archive);
    fs::copy(SourceDir() / "resources" / "archive", archive, fs::copy_options::recursive);
    std::string config = ReadFileText(archive / "config.xml");
    // Pairs apply in order to the edited text, so a later pair can match text an earlier one
    // inserted; a missing text ends the call before the launcher is touched.
    for (const auto& [from, to] : changes) {
        const size_t at = config.find(from);
        if (at == std::string::npos)
            return "\"" + from + "\" is not in config.xml";
        config.replace(at, from.size(), to);
    }
    WriteFileText(archive / "config.xml", config);
    const fs::path rar = scratch / "launcher-archive.rar";
    if (const ToolRun packed =
            RunBuiltTool("archive-tool", {"create-rar", rar.string(), archive.string()});
        packed.exitCode != 0)
        return packed.output;
    fs::copy_file(BuiltProgram("Launcher"), exe, fs::copy_options::overwrite_existing);
    // The archive replacement always runs first, before the caller's steps.
    std::vector<std::vector<std::string>> steps = {
        {"replace", exe.string(), "ZIP", "130", rar.string()}};
    steps.insert(steps.end(), resourceSteps.begin(), resourceSteps.end());
    for (const std::vector<std::string>& step : steps)
        if (const ToolRun done = RunBuiltTool("resource-tool", step); done.exitCode != 0)
            return done.output;
    return {};
}

}  // namespace testenv
