#include "launcher/core/own_subfolder.h"

#include <filesystem>

bool RemoveOwnSubfolder(const std::string& installFolder, const std::string& name) {
    namespace fs = std::filesystem;
    // A short path is a root or a top-level folder, never an installation.
    if (installFolder.size() <= 7 || name.empty() || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        return false;
    const fs::path target = fs::path(installFolder) / name;
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(target, failed);
    if (failed || !fs::exists(status))
        return !fs::exists(status);
    // remove_all removes links themselves and does not descend through them.
    fs::remove_all(target, failed);
    return !failed;
}
