#pragma once
// Whether root may update the installation a launcher runs from: the folder must be a standard
// installation root recorded itself (same folder, same identity on disk, this launcher's file
// name), and both the folder and the launcher must be changeable by root alone. Root then writes
// only into a tree nobody else can redirect, and runs only a program nobody else could have
// replaced.
#include <string>

// Empty when root may update the installation; the reason otherwise.
std::string WhyRootMayNotUpdate(const std::wstring& regPath, const std::string& folder,
                                const std::string& launcherFileName);
