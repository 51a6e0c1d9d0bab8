#pragma once
// Ends the processes running a program of the installation, before it is removed.
#include <cstdint>
#include <string>

// Ends every process of the user whose executable is exactly programPath (any user's when the
// user is root); false when one of them could not be ended within a second. Another user's
// session of the game is never ended for the one who asks.
bool KillProcessesOf(const std::string& programPath, uint32_t user);
