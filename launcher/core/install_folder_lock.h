#pragma once
// One launcher at a time updates an install folder: two that checked, downloaded and unpacked
// into one folder at once would share part files and remove each other's work.
//
// The lock is a lock file in the folder ("launcher.lock", see plat::FolderLock), so it is keyed
// by the folder itself, whichever path a launcher reached it by, and shared by every user who may
// write the installation (owner and group) and root. Users who may only read the folder (players
// of a shared installation) can neither open nor hold it, so they cannot keep its launchers from
// updating. Why not elsewhere: a lock in a shared system folder named after the folder could be
// planted at a future name by any local user; a lock on the folder's own descriptor needs only
// read access, so any local user could hold it. What a member of the group can still do is hold
// the lock while a process of theirs runs; they may change the installation anyway.
#include <string>

#include "launcher/update/launcher_own_files.h"
#include "platform/files/folder_lock.h"

// Takes the lock of the folder without waiting (the state tells whether another launcher has it,
// or why no lock can be had there).
plat::FolderLock TakeInstallFolderLock(const std::string& folder);
