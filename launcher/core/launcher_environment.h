#pragma once
// Where the running launcher lives: its own executable, folder and file name.
#include <filesystem>
#include <string>

struct LauncherEnvironment {
    std::filesystem::path executablePath;

    static LauncherEnvironment ForThisProcess();
    // Native folder path without a trailing separator.
    std::string Folder() const { return executablePath.parent_path().string(); }
    std::string FileName() const { return executablePath.filename().string(); }
};
