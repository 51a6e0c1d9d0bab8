#pragma once
// The system's special folders on a freedesktop desktop. The enumerators carry the system's own
// folder numbers so that a number received from elsewhere maps straight to a folder.
#include <filesystem>
#include <optional>
#include <vector>

namespace plat {

enum class SpecialFolder : int {
    Desktop = 0x00,                 // the user's desktop (XDG desktop folder)
    Programs = 0x02,                // the user's applications menu folder
    StartMenu = 0x0B,               // the same menu folder: one menu serves both roles here
    DesktopDirectory = 0x10,        // the user's desktop folder on disk
    CommonStartMenu = 0x16,         // the machine-wide applications menu folder
    CommonPrograms = 0x17,          // the same machine-wide menu folder
    CommonDesktopDirectory = 0x19,  // no such folder exists here: always empty
    AppData = 0x1A,                 // the user's configuration folder
    LocalAppData = 0x1C,            // the user's data folder
    CommonAppData = 0x23,           // machine-wide variable data
    ProgramFiles = 0x26,            // /opt
    Profile = 0x28,                 // the home folder
    Temp = 0x1000,                  // the temporary folder (no number of its own)
    SystemPrograms = 0x1001,        // programs only root may change (/usr/local/libexec)
    SystemLogs = 0x1002,            // the machine's log folder (/var/log)
    PolicyActions = 0x1003,         // the authorization actions (/usr/share/polkit-1/actions)
};

// The folder's path, or empty when the folder does not exist on this system or the home folder
// is unknown. Nothing is created.
std::filesystem::path GetSpecialFolder(SpecialFolder folder);
// The folders this user's user-dirs.dirs names (XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR, XDG_MUSIC_DIR
// and every other XDG_..._DIR entry), in the file's order; an entry "$HOME" names the home folder.
// Empty without the file. Nothing is created.
std::vector<std::filesystem::path> UserDirsFolders();
// Maps the system's folder number; empty for numbers without a folder here.
std::optional<SpecialFolder> SpecialFolderFromId(int id);

// Puts every folder below root, ignoring the environment: root/home/... for the user's folders,
// root/usr/local/share/applications, root/usr/local/libexec, root/opt, root/var/lib, root/var/log
// and root/tmp for the rest. An empty
// path restores the real folders.
void SetFolderRootForTests(const std::filesystem::path& root);

}  // namespace plat
