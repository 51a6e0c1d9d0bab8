#pragma once
// What the launcher prints for "--help", and the one-line list of switches that a refused
// argument points to.
#include <string>

// Every switch with its values and what it does, one per line.
std::string LauncherUsageText();

// The switches alone, separated by ", " (for the line that refuses an unknown one).
std::string LauncherSwitchList();
