#pragma once
// Where the running launcher lives: its own executable, folder and file name.
#include <filesystem>
#include <string>

struct LauncherEnvironment {
    // The executable with every link resolved: its folder is the installation.
    std::filesystem::path executablePath;
    // The name the launcher was started under (a link's name when started through one); empty
    // when unknown.
    std::string startName = {};

    static LauncherEnvironment ForThisProcess();
    // Native folder path without a trailing separator.
    std::string Folder() const { return executablePath.parent_path().string(); }
    // The file name the launcher runs as: the one it was started under, as the user named it,
    // else the executable's own.
    std::string FileName() const {
        std::string started = std::filesystem::path(startName).filename().string();
        return started.empty() ? executablePath.filename().string() : started;
    }
};
