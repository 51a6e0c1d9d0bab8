#pragma once
// The update of a standard installation by root on behalf of its users: the installation's own
// launcher (root's, in a folder only root may change) is run elevated, and an authorization action
// written by root at install time lets the local users start it without a password. The action
// names that one program file; nothing the user passes chooses what root runs or writes.
#include <filesystem>
#include <string>

// "org.game-launcher.update." and 16 hex digits of the SHA-256 of the launcher's path.
std::string ElevatedUpdateActionId(const std::string& launcherPath);
// The action file for the launcher (below the system's action folder); empty when the folder is
// unknown.
std::filesystem::path ElevatedUpdatePolicyFile(const std::string& launcherPath);
// The action: local active users may run exactly that program as root without a password; others
// are asked for the administrator.
std::string ElevatedUpdatePolicyText(const std::string& launcherPath);
