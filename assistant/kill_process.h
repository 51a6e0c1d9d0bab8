#pragma once
// Ends the processes running a program of the installation, before it is removed.
#include <string>

// Ends every process whose executable is exactly programPath; false when one of them could not be
// ended within a second.
bool KillProcessesOf(const std::string& programPath);
