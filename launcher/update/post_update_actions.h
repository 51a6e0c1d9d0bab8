#pragma once
// The one-time repairs a server's update manifest orders in its ACTIONS element, applied after an
// update: renaming or deleting files and folders (RENAME) and running the stream editor over files
// (SETSTR). Each carries an id, recorded in "changes.dat" once done so that it runs at most once,
// and an optional range of recorded client versions it is meant for. Every name stays inside the
// install folder: names climbing out of it, links on the way and the launcher's own files are
// refused, and a folder is deleted with what it holds without following any link.
#include <cstddef>
#include <functional>
#include <string>

#include "launcher/core/launcher_command_lines.h"

// Starts the copy of the launcher that moves the installation to its new folder; true when it
// started (the launcher must then end).
using RenamingCopyStarter = std::function<bool(const RenameRequest& request)>;

// Runs the stream editor in the install folder with the argument text; true when it ran.
using StreamEditorRunner =
    std::function<bool(const std::string& installFolder, const std::string& argumentText)>;

struct PostUpdateActionContext {
    std::string installFolder;  // absolute, without a trailing separator
    // The client version the installation has now, recorded once the actions ran.
    std::string clientVersion;
    StreamEditorRunner runEditor;
    // A guest installation is renamed only when its folder carries the old long name exactly.
    bool guest = false;
    // Empty: a long-name change is left unapplied.
    RenamingCopyStarter startRenamingCopy;
    std::function<void(const std::string&)> log;
};

// More elements of ACTIONS than this are not looked at, so a hostile manifest costs bounded time.
inline constexpr size_t kMaxActionElements = 4096;
// The editor may take its whole time limit at each run: one update runs this many at most, and the
// rest wait for the next update.
inline constexpr size_t kMaxEditorRunsPerPass = 32;
// A name of an action with more names on its path, or longer, is refused: the folders a rename
// makes on its way stay few and shallow enough to be deleted again.
inline constexpr size_t kMaxActionPathNames = 64;
inline constexpr size_t kMaxActionPathBytes = 4096;
// A deleted folder tree with more entries than this, or nested deeper, is left partly in place.
inline constexpr size_t kMaxDeletedEntries = 1u << 20;
inline constexpr int kMaxDeleteDepth = 128;

// The first file operand of an editor argument text that is one of the launcher's own files, read
// as the editor reads its arguments; empty when none.
std::string LauncherOwnEditorOperand(const std::string& argumentText);

// Whether a relative action name holds more names or bytes than an action may.
bool ActionNameTooLong(const std::string& normalised);

// Applies the actions of the manifest text to the install folder and records the client version.
// Trailing separators of the install folder are dropped.
// A manifest that cannot be read, or an install folder that is no absolute path of its own, does
// nothing. true when a long-name change started the renaming copy: nothing else was applied, the
// version is not recorded, and the launcher must end (the copy records the action's id once the
// move is done, and the launcher it starts from the new folder applies the rest).
bool ApplyPostUpdateActions(const std::string& manifestText,
                            const PostUpdateActionContext& context);
