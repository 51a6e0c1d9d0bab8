#pragma once
// Who this process is and who started it: the ids an elevated helper needs to decide whom it
// serves, and the groups and home folders of the machine's users.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The user that started this process (its real user id); OwnUserId() is the one it acts as.
uint32_t RealUserId();
// Makes every user and group id of this process root's (supplementary groups dropped), for a
// program started with root's effective id that starts programs of its own; false when it cannot.
bool BecomeRootWholly();
// What a process acting for root must not take over from the user who started it: the file
// creation mask becomes 022 (with the user's, what root creates could be open to everyone), the
// resource limits on file size, processor time and memory are lifted and at least 4096 files may
// be open (a user's low limits would make root's work fail half-way), and the signals a terminal
// sends (interrupt, quit, stop, hang-up) are ignored, so that the user's terminal cannot stop root
// while it holds an installation's lock.
void DetachFromStartingUser();
// Makes files and folders this process creates from now on belong to the group (its effective
// group id); false when it may not.
bool UseGroupForNewFiles(uint32_t gid);
// Whether this program's own file carries the set-user-id or set-group-id bit.
bool OwnProgramIsSetId();
// The program file a process runs, read whole (at most maxBytes), with its owner and permission
// bits; false when it cannot be read or is larger.
bool ReadProcessImage(int pid, size_t maxBytes, std::vector<uint8_t>& out, uint32_t* owner,
                      uint32_t* mode);
// The process that started this one, as it was when asked (1 or a reaper once it ended).
int ParentProcessId();
// The group of that name; empty when the machine has none.
std::optional<uint32_t> GroupIdByName(const std::string& name);
// The home folder recorded for the user; empty when unknown.
std::string HomeFolderOfUser(uint32_t uid);

// Reads standard input until a line end, at most maxBytes, waiting at most milliseconds in all.
// The line end is not returned; empty when none arrived in time, the input ended first, or the
// line was longer.
std::optional<std::string> ReadStandardInputLine(size_t maxBytes, uint32_t milliseconds);

}  // namespace plat
