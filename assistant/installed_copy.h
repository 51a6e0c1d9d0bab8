#pragma once
// After a standard installation root keeps a copy of this assistant where only root may change it,
// for the launchers of the installation to elevate from then on.
#include <string>

// Writes the running program into the installed-assistant folder (made when missing) unless an
// identical copy is there; nothing when that folder could be changed by anyone but root. Logs what
// it did; false when no trusted copy exists afterwards.
bool KeepInstalledCopy();

// Whether the running program is such a copy (its log then goes to the system's log folder).
bool RunsAsInstalledCopy(const std::string& executablePath);
