#pragma once
// Removes from an install folder what does not belong to the installation: files the manifest
// neither lists nor ignores, and folders left empty. A listed file stays whatever its content, so
// that only a complete new copy replaces it. It deletes only inside the folder, never through a
// link (a link is left as it is, and so is what it points to), and never the launcher's own files
// and state.
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_records.h"

struct CleanupRules {
    // Lower-cased relative paths with "\" separators, as the manifest writes them.
    const ManifestFiles* files = nullptr;
    // When set, a file of `files` counts as listed only where its index is marked here (the
    // vector has one mark per file), and so does every file of moreFiles.
    const std::vector<bool>* listedWhere = nullptr;
    const ManifestFiles* moreFiles = nullptr;
    const std::set<std::string>* exactIgnores = nullptr;
    const std::set<std::string>* patternIgnores = nullptr;
    // Lower-cased names in the install folder itself that are the launcher's (files or folders).
    std::set<std::string> ownNames;
};

struct CleanupOutcome {
    bool ran = false;                  // false when the folder could not be opened
    std::vector<std::string> removed;  // relative paths (lower-cased, "\" separators)
};

// Whether a folder may be cleaned at all: an absolute path below a folder of its own (not "/" or a
// top-level folder), not one of the user's or the system's special folders, holding the launcher
// as a regular file. False with the reason otherwise.
bool MayCleanInstallFolder(const std::string& installFolder, const std::string& launcherFileName,
                           std::string& why);

CleanupOutcome CleanInstallFolder(const std::string& installFolder, const CleanupRules& rules,
                                  const std::atomic<bool>* stop,
                                  const std::function<void(const std::string&)>& log);
