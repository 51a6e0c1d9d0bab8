#pragma once
// The per-user runtime folder (mode 0700) that holds the window list, the per-process message
// sockets, named pipes and named mutexes; and the system-wide folder for machine-wide objects.
#include <filesystem>

namespace plat {

// $XDG_RUNTIME_DIR/launcher, else /tmp/launcher-<uid>; created with mode 0700 on first use and
// refused when it is not owned by us or is open to others (an empty path then).
std::filesystem::path RuntimeFolder();
// Folder for machine-wide named objects ("Global\\" names): /tmp/launcher-global, sticky and
// world-writable like /tmp, owned by root (or by us when we made it); an empty path when refused.
std::filesystem::path SystemRuntimeFolder();
// Tests point both at temporary folders (an empty path restores the default).
void SetRuntimeFolder(const std::filesystem::path& folder);
void SetSystemRuntimeFolder(const std::filesystem::path& folder);
// True while a test folder replaces the default one (lookups then stay inside it).
bool IsRuntimeFolderOverridden();

}  // namespace plat
