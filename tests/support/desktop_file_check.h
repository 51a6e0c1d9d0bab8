#pragma once
// The desktop's own checker of link files (desktop-file-validate, Debian's desktop-file-utils),
// and the link files a test folder holds.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

// Whether the checker is installed; a test skips without it (the setup script installs it).
bool HaveDesktopFileValidator();

// What the checker says of the file: empty when it passes (exit code 0, and neither an error
// nor a warning printed), else its output with the exit code.
std::string DesktopFileProblems(const std::filesystem::path& file);

// Every "*.desktop" file below the folder, sorted.
std::vector<std::filesystem::path> DesktopFilesBelow(const std::filesystem::path& folder);

}  // namespace testenv
