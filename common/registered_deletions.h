#pragma once
// Files a run leaves behind only until it ends: the temporary uninstaller's copy and its name
// claim. This system has no deletion at the next restart, so the process removes them at its
// orderly end instead (a running program's file can be removed here).
#include <string>

// Remembers the file and logs "Register '<path>' for deletion successful." (or "fail" for an
// empty or relative path). true when remembered.
bool RegisterForDeletion(const std::string& path);

// Removes every remembered name (a link at a name goes, never what it points to) and forgets
// them. Returns the number of names that could not be removed.
int DeleteRegisteredFiles();
