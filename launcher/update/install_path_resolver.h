#pragma once
// Finds the file on disk that a manifest path names, ignoring letter case: "data\a.pak" finds
// "Data/A.pak" below the install folder. Each folder is listed once and remembered, so resolving
// every file of a large manifest costs one listing per folder. The listings are a snapshot: make a
// new resolver after changing the folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/folder_listing.h"

enum class ResolvedState {
    File,     // an existing regular file; native holds its path with the disk's spelling
    Missing,  // nothing there yet; native holds where it belongs (new names as the manifest writes)
    Blocked,  // something on disk stands in the way: a link, a file where a folder is needed,
              // a folder or a special file where a file is needed
    Refused,  // the manifest path is not a relative path inside the folder
};

struct ResolvedPath {
    ResolvedState state = ResolvedState::Refused;
    std::string native;  // full native path (empty when refused)
    std::string why;     // for Blocked and Refused
    // For Blocked: what stands in the way.
    plat::FolderEntryKind blocker = plat::FolderEntryKind::Other;
    // For Missing: the deepest folder that exists and the first name below it that does not.
    std::string existingFolder;
    std::string firstMissing;
    plat::FolderEntryKind firstMissingKind = plat::FolderEntryKind::Folder;
};

class CInstallPathResolver {
public:
    // installFolder is the caller's: a link at its own name is followed; no link below it is.
    explicit CInstallPathResolver(std::string installFolder);

    ResolvedPath Resolve(const std::string& manifestPath);
    // The same for a folder: File then means an existing folder, and a file in its place blocks.
    ResolvedPath ResolveFolder(const std::string& manifestPath);
    // Records that the caller created what a Missing result named (the file, or the folders of
    // the path), so that later results see it without listing the folder again.
    void NoteCreated(const ResolvedPath& created);
    // For a caller that resolves paths in their sorted order, which never comes back to a folder
    // it left: only the listings of the folders on the last path are kept (a folder met again is
    // listed again), so that a large game's listings are never all held at once.
    void ForgetFoldersLeft() { forgetLeft_ = true; }

private:
    struct Listing {
        bool readable = false;
        // The folder as listed, sorted by name: one array rather than a node per name, as a
        // game's folder may hold many thousands.
        std::vector<plat::FolderEntry> entries;
        // Indices into entries sorted by lower-cased name, then by name: of names that differ
        // only in case the smallest comes first, whatever the listing's order.
        std::vector<uint32_t> folded;
        // What was created since, by lower-cased name (none of them has a twin in case: a name
        // is only created where no spelling of it was found).
        std::unordered_map<std::string, plat::FolderEntry> created;
    };

    ResolvedPath ResolveKind(const std::string& manifestPath, plat::FolderEntryKind wanted);
    // Resolves, naming the folders it listed on the way in `folders` when given.
    ResolvedPath ResolveIn(const std::string& manifestPath, plat::FolderEntryKind wanted,
                           std::vector<std::string>* folders);
    const Listing& ListingOf(const std::string& nativeFolder, bool isRoot);
    // The exact spelling first, then any case.
    static const plat::FolderEntry* Find(const Listing& listing, const std::string& name);

    // With forgetLeft_: drops the listings of the folders on the last path but not on this one.
    void LeaveFolders(std::vector<std::string>& path);

    std::string root_;
    std::unordered_map<std::string, Listing> listings_;
    bool forgetLeft_ = false;
    std::vector<std::string> lastPath_;  // the folders the last path went through
};
