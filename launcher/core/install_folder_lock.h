#pragma once
// One launcher at a time updates an install folder: two that checked, downloaded and unpacked
// into one folder at once would share part files and remove each other's work.
//
// The lock is the folder's own (plat::FolderLock: flock on a descriptor of the folder), so it is
// keyed by the folder's device and inode, whichever path a launcher reached it by, and shared by
// every user and root. The choice against a lock file:
// - in a shared system folder (named after device and inode), another user could plant a file or
//   a link at a future name that nobody else may open or remove: that would block, or be
//   followed, until the next boot;
// - in the install folder, the file would be one more name for the manifest clean-up to keep,
//   and the update removes its own working folders while it runs.
// No file is made, so nothing can be planted. What a hostile local user can still do: any user
// who can open the folder can take the lock and keep it while a process of theirs runs; the
// launchers of the folder then refuse to update it until that process ends (root can end it).
// That user can neither redirect the lock nor make it outlast the process, and changes nothing
// in the folder by it.
#include <string>

#include "platform/folder_lock.h"

// Takes the lock of the folder without waiting (the state tells whether another launcher has it,
// or why no lock can be had there).
plat::FolderLock TakeInstallFolderLock(const std::string& folder);
