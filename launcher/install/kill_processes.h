#pragma once
// Ending the processes that run one program of an installation before its files are removed.
#include <string>

// Ends every other process of this user whose executable is exactly this path (links resolved by
// the system, so a process of another program is never matched by name alone). false when one of
// them did not end within a second.
bool KillProcessesOf(const std::string& programPath);
