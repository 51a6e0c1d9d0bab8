#pragma once
// One launcher at a time updates an install folder: two that checked, downloaded and unpacked
// into one folder at once would share part files and remove each other's work.
#include <optional>
#include <string>

#include "platform/named_mutex.h"

// The name of the mutex that the launcher updating `folder` holds; the same for every spelling
// of the folder's path (trailing separators, "." and ".." parts, links on the way).
std::wstring InstallFolderLockName(const std::string& folder);

// Takes the folder's mutex without waiting; nothing when another launcher holds it.
std::optional<plat::NamedMutex> TakeInstallFolderLock(const std::string& folder);
