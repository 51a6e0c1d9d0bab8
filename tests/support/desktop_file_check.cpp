/*
 * Runs desktop-file-validate through the shell: it checks whether the tool exists, gathers its
 * complaints about one file, and lists the .desktop files under a folder in sorted order.
 */
#include "tests/support/desktop_file_check.h"

#include <algorithm>

#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace testenv {

// command -v exits 0 only when the name resolves to a command.
bool HaveDesktopFileValidator() {
    return RunShellCommand("command -v desktop-file-validate").exitCode == 0;
}

std::string DesktopFileProblems(const fs::path& file) {
    const ToolRun run =
        RunShellCommand("timeout 30 desktop-file-validate " + ShellQuote(file.string()));
    // A printed warning counts as a problem even when the exit code is 0.
    const bool said = run.output.find("error:") != std::string::npos ||
                      run.output.find("warning:") != std::string::npos;
    if (run.exitCode == 0 && !said)
        return {};
    return "exit code " + std::to_string(run.exitCode) + ":\n" + run.output;
}

std::vector<fs::path> DesktopFilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // Passing error_code makes a failure to open or advance stop the walk quietly, so the files
    // found before it are still returned.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".desktop")
            files.push_back(it->path());
    // Sorting gives the same order on every run, whatever order the directory walk yields.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testenv
