#pragma once
// What root puts in place so that a standard installation is root's alone and its users can update
// it without a password: the launcher the administrator approved, written by root into the
// folder, and the authorization action that lets local users run exactly that file elevated.
#include <cstdint>
#include <string>

#include "platform/files/file.h"

// Whether `requester` (0: root) could read a program file of this owner and permission mode
// itself. Only the owner's and everyone's read bits count: a file only its group may read is
// refused, since the requester's groups are not asked.
bool RequesterCouldRead(uint32_t owner, uint32_t mode, uint32_t requester);

// Writes the program the launcher process runs (the one the administrator approved) into the
// folder as `name`, root's with mode 0755. Refused when the requester could not read that program
// itself (its image could be someone else's file). Logs and returns false on failure.
bool PlaceRequesterLauncher(const plat::FolderHandle& folder, const std::string& name,
                            int launcherPid, uint32_t requester);

// Writes the action for the launcher's path when the action folder is root's alone; false (and a
// log line) otherwise, and then users are asked for the administrator at each update.
bool WriteUpdatePolicy(const std::string& launcherPath);
// Removes the action of the launcher's path (nothing when there is none).
void RemoveUpdatePolicy(const std::string& launcherPath);
