#pragma once
// Which file names the update manifest and the launcher's unpacker can carry.
#include <string>

// Why `name` (one path component, as the file system gives it) cannot be published, or empty
// when it can: it must be valid UTF-8 without control characters, and without a backslash, which
// the manifest and the packages use as the folder separator.
std::string NameProblem(const std::string& name);

// The key under which the launcher matches a name (it compares names without regard to letter
// case): two names of one folder with the same key would be one file after installation.
std::string CaseFoldKey(const std::string& name);
