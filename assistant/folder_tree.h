#pragma once
// The tree operations on an installation, all through folders held open and reached without
// links: creating a folder path, counting files, and deleting a tree. A link inside the tree is
// removed as a name, never followed.
#include <atomic>
#include <cstdint>
#include <string>

#include "assistant/progress_reporter.h"
#include "common/parent_folder.h"
#include "platform/files/file.h"

// Creates every missing folder of the absolute path, one name at a time (new parents 0755);
// false when a name on the way is a link or not a folder.
bool CreateFolderPath(const std::string& absolutePath);

// How deep the tree operations go below an installation. The user chooses the process's limits
// (stack, descriptors) that root inherits, so the recursion has a bound of its own; a deeper tree
// stays as it is (and an uninstall of it reports a failure).
constexpr int kMaxTreeDepth = 256;

// The number of regular files below the folder (links and other names not counted).
int64_t CountTree(const plat::FolderHandle& folder, const std::atomic<bool>& cancel, int depth = 0);

// Deletes everything below the folder, one TreeProgress step per file, but the file launcherName of
// the folder itself and any folder below that holds a file of that name (another installation
// made inside this one). False when something stayed (or on cancel).
bool DeleteTree(const plat::FolderHandle& folder, const std::string& launcherName,
                const std::atomic<bool>& cancel, TreeProgress& progress, int depth = 0);

// True when every existing folder of the absolute path belongs to root or to user: a folder of
// another user must never be handed to the one who installs.
bool FoldersOnTheWayBelongTo(const std::string& absolutePath, uint32_t user);
