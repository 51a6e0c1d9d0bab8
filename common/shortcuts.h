#pragma once
// Shortcuts of an installation: desktop entries on the desktop, in the applications menu and in a
// program group (a menu subfolder). Both programs use these: the launcher for the interactive
// user's links, the assistant for the links of all users. A link records its exact target, so
// links are found and deleted by target; only links that record the given target are deleted.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"

// "Name", "Name Portable", "Name (n+1)" or "Name Portable (n+1)".
std::wstring ShortcutName(const std::wstring& base, bool portable, int n);

struct ShortcutOptions {
    std::vector<std::wstring> arguments;
    int iconIndex = 0;
    // Gives the group folder the target's icon (its ".directory" file).
    bool setFolderIcon = false;
    // The window class the target's window carries, so the taskbar groups it with the link.
    std::wstring windowClass;
};

// The program a link starts: a name below the install folder ("\" or "/" separated) joined to
// it. Empty for a relative folder or a name that would lead out of the folder.
std::wstring ProgramInFolder(const std::wstring& installFolder, const std::wstring& program);

// The image a link shows for the target's icon number: beside the target, named after it
// ("Launcher.png", "Launcher-1.png").
std::filesystem::path ShortcutIconFile(const std::wstring& target, int iconIndex);

// Writes the link (a fresh file renamed into place, never through a link at its name, missing
// folders made without following links). false, and nothing written, for an empty or relative
// target, a name or group that is not a single name, a folder this system does not have, or a
// failed write (the reason in *error when given).
bool CreateShortcut(const std::wstring& target, const std::wstring& name,
                    plat::SpecialFolder folder, const std::wstring& group,
                    const ShortcutOptions& options, std::string* error = nullptr);

// Deletes the link when it records this target. With a group, the group folder goes once nothing
// but its ".directory" file is left in it. true when no such link is left.
bool DeleteShortcut(const std::wstring& target, const std::wstring& name,
                    plat::SpecialFolder folder, const std::wstring& group);

// Where CreateShortcut puts the link; empty when it could not (bad name, no such folder).
std::filesystem::path ShortcutPath(const std::wstring& target, const std::wstring& name,
                                   plat::SpecialFolder folder, const std::wstring& group);

// Deletes every link to the target on the desktops, in both menus and in both program groups of
// that name. Targets compare after unifying separators and collapsing doubled ones. true when
// every link found went.
bool DeleteShortcutsTo(const std::wstring& target, const std::wstring& group);

// The user's links of a guest installation: desktop, menu and group links of that name, then the
// group's "Uninstall <name>" link.
void DeleteAllShortcuts(const std::wstring& target, const std::wstring& name,
                        const std::wstring& group);

// The target a link file records; empty when the file is no regular file (a link at its name is
// not followed), cannot be read or records none.
std::optional<std::wstring> ReadShortcutTarget(const std::filesystem::path& linkFile);

// Tests replace the program that refreshes the menus' cache (an empty path: none is run).
void SetMenuRefreshProgram(const std::filesystem::path& program);
