#pragma once
// Who this process is and who started it: the ids an elevated helper needs to decide whom it
// serves, and the groups and home folders of the machine's users.
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// The user that started this process (its real user id); OwnUserId() is the one it acts as.
uint32_t RealUserId();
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
