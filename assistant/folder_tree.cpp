#include "assistant/folder_tree.h"

#include <cerrno>
#include <vector>

#include "common/path_name_checks.h"

bool CreateFolderPath(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/')
        return false;
    plat::FolderHandle current;
    if (!current.Open("/"))
        return false;
    for (const std::string& name : PathParts(absolutePath.substr(1), "/")) {
        if (name.empty())
            continue;
        plat::FolderHandle next;
        if (!current.OpenChild(name, next)) {
            if (errno != ENOENT || (!current.CreateFolder(name, 0755) && errno != EEXIST) ||
                !current.OpenChild(name, next))
                return false;
        }
        current = std::move(next);
    }
    return true;
}

int64_t CountTree(const plat::FolderHandle& folder, const std::atomic<bool>& cancel, int depth) {
    std::vector<plat::FolderEntry> entries;
    if (cancel || depth > kMaxTreeDepth || !folder.List(entries))
        return 0;
    int64_t count = 0;
    for (const plat::FolderEntry& entry : entries) {
        if (entry.kind == plat::FolderEntryKind::File) {
            ++count;
        } else if (entry.kind == plat::FolderEntryKind::Folder) {
            plat::FolderHandle child;
            if (folder.OpenChild(entry.name, child))
                count += CountTree(child, cancel, depth + 1);
        }
    }
    return count;
}

bool DeleteTree(const plat::FolderHandle& folder, const std::string& launcherName,
                const std::atomic<bool>& cancel, TreeProgress& progress, int depth) {
    std::vector<plat::FolderEntry> entries;
    if (cancel || depth > kMaxTreeDepth || !folder.List(entries))
        return false;
    bool complete = true;
    for (const plat::FolderEntry& entry : entries) {
        if (cancel)
            return false;
        if (entry.kind == plat::FolderEntryKind::Folder) {
            plat::FolderHandle child;
            // Another installation made inside this one (a file of the launcher's name) stays.
            const bool emptied = folder.OpenChild(entry.name, child) &&
                                 !child.HoldsFile(launcherName) &&
                                 DeleteTree(child, launcherName, cancel, progress, depth + 1);
            complete = emptied && folder.RemoveEmptyFolder(entry.name) && complete;
        } else if (depth > 0 || entry.name != launcherName ||
                   entry.kind != plat::FolderEntryKind::File) {
            complete = folder.RemoveFile(entry.name) && complete;
            if (entry.kind == plat::FolderEntryKind::File)
                progress.Step();
        }
    }
    return complete;
}

bool FoldersOnTheWayBelongTo(const std::string& absolutePath, uint32_t user) {
    plat::FolderHandle current;
    if (!current.Open("/"))
        return false;
    for (const std::string& name : PathParts(absolutePath.substr(1), "/")) {
        uint32_t owner = 0;
        if (!current.OwnerId(&owner) || (owner != 0 && owner != user))
            return false;
        plat::FolderHandle next;
        if (name.empty())
            continue;
        if (!current.OpenChild(name, next))
            return errno == ENOENT;  // the rest is created by root
        current = std::move(next);
    }
    uint32_t owner = 0;
    return current.OwnerId(&owner) && (owner == 0 || owner == user);
}
