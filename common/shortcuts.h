#pragma once
// Shortcuts of an installation: desktop entries on the desktop and in the applications menu. Both
// programs use these: the launcher for the interactive user's links, the assistant for the links
// of all users. A link records its exact target, so links are found and deleted by target; only
// links that record the given target are replaced or deleted, whatever their name.
//
// The menu has one place for a link: the top level of the applications folder. The "start menu"
// and the "programs" folders of the installation are both that folder here, and the desktop makes
// no submenu of a subfolder, so a program group is never made: a program chosen for both places
// gets one entry, not two. A menu link's file name starts with the link's identity
// ("launcher-<16 hex digits>-", a digest of the exact target), so it can never take the name, and
// with it the place, of another program's menu entry; the name shown stays the player's name.
// Desktop links keep the plain name, since the desktop shows file names.
//
// Each link shows its program's image (see link_icon.h), written where Icon= points.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/folders.h"

// "Name", "Name Portable", "Name (n+1)" or "Name Portable (n+1)".
std::wstring ShortcutName(const std::wstring& base, bool portable, int n);

struct ShortcutOptions {
    std::vector<std::wstring> arguments;
    // The tooltip the desktop shows; empty: "Starts <name>".
    std::wstring comment;
    // The arguments of an "Uninstall" entry in the link's context menu (the installation's
    // uninstall command line after its program, which is the link's target); empty: none.
    std::vector<std::wstring> uninstallArguments;
    // The window class the target's window carries, so the taskbar groups it with the link.
    std::wstring windowClass;
    // The image the link shows (PNG). Empty: the target's own (resource "ICON" 101) when it carries
    // one, else the running program's own; no Icon= line at all when none gives an image.
    std::vector<uint8_t> iconImage;
    // Whether the target's own icon resource may be read when no image is given. Root turns it
    // off: others may put anything at a program's name (a pipe that never answers, a huge file).
    bool readTargetImage = true;
};

// The program a link starts: a name below the install folder ("\" or "/" separated) joined to
// it. Empty for a relative folder or a name that would lead out of the folder.
std::wstring ProgramInFolder(const std::wstring& installFolder, const std::wstring& program);

// The identity a menu link's file name and its icon carry: "launcher-" and 16 hex digits of the
// SHA-256 of the target (separators unified as for comparing targets).
std::string LinkIdentity(const std::wstring& target);

// Writes the link (a fresh file renamed into place, missing folders made without following
// links). A file already at the link's name is replaced only when it is a plain file that records
// this target: anything else there (another program's entry, a link, a file without a recorded
// target) stays untouched, the call fails and the log says so. false, and nothing written, also
// for an empty or relative target, a name or group that is not a single name, a folder this
// system does not have, or a failed write (the reason in *error when given).
bool CreateShortcut(const std::wstring& target, const std::wstring& name,
                    plat::SpecialFolder folder, const std::wstring& group,
                    const ShortcutOptions& options, std::string* error = nullptr);

// Deletes the link when it records this target; also the link of that name in its older place
// (a plain name, in the group folder for the programs folder), whose group folder goes once
// nothing but its ".directory" file is left in it. true when no such link is left.
bool DeleteShortcut(const std::wstring& target, const std::wstring& name,
                    plat::SpecialFolder folder, const std::wstring& group);

// Where CreateShortcut puts the link; empty when it could not (bad name, no such folder).
std::filesystem::path ShortcutPath(const std::wstring& target, const std::wstring& name,
                                   plat::SpecialFolder folder, const std::wstring& group);

// Deletes every link to the target on the desktops, in both menus and in the older program
// groups of that name. Targets compare after unifying separators and collapsing doubled ones. true
// when every link found went.
bool DeleteShortcutsTo(const std::wstring& target, const std::wstring& group);

// The user's links of a guest installation: desktop and menu links of that name, then the
// "Uninstall <name>" link.
void DeleteAllShortcuts(const std::wstring& target, const std::wstring& name,
                        const std::wstring& group);

// The target a link file records; empty when the file is no regular file (a link at its name is
// not followed), cannot be read or records none.
std::optional<std::wstring> ReadShortcutTarget(const std::filesystem::path& linkFile);

// Tests replace the program that refreshes the menus' cache (an empty path: none is run).
void SetMenuRefreshProgram(const std::filesystem::path& program);
