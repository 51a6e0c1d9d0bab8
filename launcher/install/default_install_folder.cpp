#include "launcher/install/default_install_folder.h"

#include <filesystem>

namespace {

// The full name becomes one folder name: never a path, never "." or "..".
bool IsSingleFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> DefaultInstallFolder(const DefaultFolderInputs& in, std::string& why) {
    if (!in.guest && in.registeredFolder.size() > 3)
        return in.registeredFolder;
    const std::string& base = in.guest ? in.userDataFolder : in.programFiles;
    if (base.empty() || base[0] != '/') {
        why = in.guest ? "the user's data folder is unknown" : "the programs folder is unknown";
        return std::nullopt;
    }
    if (!IsSingleFolderName(in.fullName)) {
        why = "the full name \"" + in.fullName + "\" cannot name a folder";
        return std::nullopt;
    }
    return (std::filesystem::path(base) / in.fullName).string();
}
