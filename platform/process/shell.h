#pragma once
// The shell's "open" verb: hands a document or URL to the desktop's default handler.
#include <filesystem>
#include <string>

namespace plat {

// Starts the desktop's opener (xdg-open) with the target as its one argument, never through a
// shell, and does not wait for it. false when the opener cannot be started.
bool ShellOpen(const std::string& target);

// Tests replace the opener program (an empty path restores xdg-open).
void SetShellOpenProgram(const std::filesystem::path& program);

}  // namespace plat
