#pragma once
// The pieces of moving an installation to a folder named after a new long name: the migration
// list of the configuration, the player's preferences carried to a new short name, the checks on
// the destination, and the record that lets a later start finish a move that was cut short.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/launcher_command_lines.h"

namespace tinyxml2 {
class XMLElement;
}

// The names an installation had before a change of the configuration's names.
struct MigrationEntry {
    std::string shortName;
    std::string fullName;
    std::string regPath;
    std::string iconName;
};

// More entries than this are not read: every start walks the list.
inline constexpr size_t kMaxMigrationEntries = 64;

// The entries of common/migrations below the configuration's root element, from its first
// "migration" child on; entries without a short name, long name or registry path are dropped.
std::vector<MigrationEntry> LoadMigrations(const tinyxml2::XMLElement* launcherRoot);

// Whether the program file is the installed launcher (letter case ignored): temporary copies
// never migrate.
bool IsInstalledLauncherProgram(const std::string& fileName);

// A preferences file larger than this is left where it is.
inline constexpr size_t kMaxPreferencesBytes = 16u << 20;

// Moves "<oldShort>/preferences/prefs.cs" of the folder to "<currentShort>/preferences/prefs.cs":
// written to a fresh name and renamed into place, then the old one removed. Nothing is followed
// through a link; the same short name leaves the file as it is. false with `why` when a file was
// there and could not be moved; true when moved or when there was nothing to move.
bool MovePreferences(const std::string& folder, const std::string& currentShort,
                     const std::string& oldShort, std::string& why);

// Why the installation in oldFolder cannot move to newFolder, "" when it can: both absolute and
// plain, the new one in the same parent folder, named by one name of its own, and free (nothing
// at all at its name: an existing folder is never merged into or replaced). A move that happened
// already (the old name gone, a folder of its own at the new one) passes too: what is left of it
// is the registration, which the one who moved it checks against what it recorded.
std::string RenameDestinationProblem(const std::string& oldFolder, const std::string& newFolder);

// The install folder's parent and the long name give the folder a migration moves to.
std::string FolderForLongName(const std::string& folder, const std::string& longName);

// The record of a move in progress, kept in the installation's folder so that it moves with it:
// a start that finds it in the folder it names as the old one knows the move never happened; a
// start that finds it elsewhere finishes the links and the action id.
inline constexpr const char* kPendingRenameFileName = "rename.dat";

struct PendingRename {
    std::string oldFolder;
    std::string oldLongName;
    std::string oldRegPath;
    uint32_t actionId = 0;
};

bool WritePendingRename(const std::string& folder, const PendingRename& record, std::string& why);
// The record of the folder when it holds a well-formed one.
std::optional<PendingRename> ReadPendingRename(const std::string& folder);
bool RemovePendingRename(const std::string& folder);

// The record of a standard installation's move, kept in the player's own settings under the
// registry path (root's folder is not the player's to write): the renaming copy writes the request
// before the assistant moves anything and marks it registered once the assistant reported success.
// A start in the new folder that finds it sends the request again (the assistant finishes the
// registration where it stopped) or, when marked, makes the player's links and settings.
struct RenameInProgress {
    RenameRequest request;
    bool registered = false;
};

bool RecordRenameInProgress(const std::wstring& regPath, const RenameRequest& request);
bool MarkRenameRegistered(const std::wstring& regPath);
// The record under the registry path when it holds a well-formed request.
std::optional<RenameInProgress> ReadRenameInProgress(const std::wstring& regPath);
void ForgetRenameInProgress(const std::wstring& regPath);
