#pragma once
// The folder a new installation is proposed in when the user names none.
#include <optional>
#include <string>

struct DefaultFolderInputs {
    bool guest = false;
    std::string fullName;
    // The folder of an earlier installation from the install-folder list ("" when none).
    std::string registeredFolder;
    std::string programFiles;    // "/opt"
    std::string userDataFolder;  // $XDG_DATA_HOME, else ~/.local/share ("" when unknown)
};

// A guest installation lives in the user's data folder, a standard one in an earlier
// installation's folder or below the programs folder, named after the game. Empty (with `why`)
// when the base is unknown or the full name cannot be one folder name.
std::optional<std::string> DefaultInstallFolder(const DefaultFolderInputs& inputs,
                                                std::string& why);
