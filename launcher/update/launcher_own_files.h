#pragma once
// The names the launcher keeps in its install folder whatever a manifest or a package says: its
// executable and the copy made while it replaces itself, its state files, logs and part files.
// The clean-up never deletes them and the unpacker never writes them, so that a publisher's
// mistake cannot remove or replace the launcher.
#include <set>
#include <string>

// The launcher's file name in an installation.
inline constexpr const char* kInstalledLauncherName = "Launcher.exe";

// The lock file that one launcher at a time holds while it updates the folder.
inline constexpr const char* kInstallLockFileName = "launcher.lock";

// The lower-cased names (files or folders) in the install folder itself.
std::set<std::string> LauncherOwnNames(const std::string& launcherFileName);

// True when a path relative to the install folder is one of `ownNames` or lies below one, compared
// as the folder resolves names: letter case ignored, "\" and "/" alike.
bool IsLauncherOwnPath(const std::string& relativePath, const std::set<std::string>& ownNames);
