#pragma once
// The per-user runtime folder (mode 0700) that holds the window list, the per-process message
// sockets, named pipes and named mutexes; and the folder for machine-wide objects.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// $XDG_RUNTIME_DIR/launcher, else /tmp/launcher-<uid>; created with mode 0700 on first use and
// refused when it is not owned by us or is open to others. When refused (another user made it
// first), ~/.cache/launcher-runtime takes its place and a note says so. Empty when none works.
std::filesystem::path RuntimeFolder();
// Folder for machine-wide named objects ("Global\\" names): /run/launcher, owned by the user who
// runs (root in practice) and closed to everyone else, so no other user can hold, squat or
// remove its lock files. A process that cannot own it keeps its machine-wide objects in
// RuntimeFolder()/global instead (noted): another user's objects are out of its reach anyway.
std::filesystem::path SystemRuntimeFolder();
// Root only: the runtime folders of another user (the verified ones that exist), for reaching
// that user's windows.
std::vector<std::filesystem::path> RuntimeFoldersOfUser(uint32_t uid);
// Why a folder other than the usual one is in use, one line each, for the log: the runtime
// folder's reason (found now) and the machine-wide folder's (once machine-wide objects were used).
std::vector<std::string> RuntimeFolderNotes();
// Tests point both at temporary folders (an empty path restores the default).
void SetRuntimeFolder(const std::filesystem::path& folder);
void SetSystemRuntimeFolder(const std::filesystem::path& folder);
// True while a test folder replaces the default one (lookups then stay inside it).
bool IsRuntimeFolderOverridden();

}  // namespace plat
