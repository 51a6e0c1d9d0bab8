#include "launcher/update/install_path_resolver.h"

#include "launcher/update/manifest_values.h"
#include "platform/text/text.h"

CInstallPathResolver::CInstallPathResolver(std::string installFolder)
    : root_(std::move(installFolder)) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

const CInstallPathResolver::Listing& CInstallPathResolver::ListingOf(
    const std::string& nativeFolder, bool isRoot) {
    auto found = listings_.find(nativeFolder);
    if (found != listings_.end())
        return found->second;
    Listing& listing = listings_[nativeFolder];
    std::vector<plat::FolderEntry> entries;
    listing.readable = plat::ListFolder(nativeFolder, isRoot, entries);
    listing.exact.reserve(entries.size());
    listing.folded.reserve(entries.size());
    for (const plat::FolderEntry& entry : entries)
        AddToListing(listing, entry);
    return listing;
}

void CInstallPathResolver::AddToListing(Listing& listing, const plat::FolderEntry& entry) {
    auto [slot, added] = listing.folded.try_emplace(plat::AsciiLower(entry.name), entry);
    if (!added && entry.name < slot->second.name)
        slot->second = entry;
    listing.exact.emplace(entry.name, entry);
}

void CInstallPathResolver::NoteCreated(const ResolvedPath& created) {
    if (created.state != ResolvedState::Missing)
        return;
    auto found = listings_.find(created.existingFolder);
    if (found == listings_.end())
        return;
    AddToListing(found->second, {created.firstMissing, created.firstMissingKind});
}

ResolvedPath CInstallPathResolver::ResolveFolder(const std::string& manifestPath) {
    return ResolveKind(manifestPath, plat::FolderEntryKind::Folder);
}

const plat::FolderEntry* CInstallPathResolver::Find(const Listing& listing,
                                                    const std::string& name) {
    auto exact = listing.exact.find(name);
    if (exact != listing.exact.end())
        return &exact->second;
    auto folded = listing.folded.find(plat::AsciiLower(name));
    return folded == listing.folded.end() ? nullptr : &folded->second;
}

ResolvedPath CInstallPathResolver::Resolve(const std::string& manifestPath) {
    return ResolveKind(manifestPath, plat::FolderEntryKind::File);
}

ResolvedPath CInstallPathResolver::ResolveKind(const std::string& manifestPath,
                                               plat::FolderEntryKind wanted) {
    ResolvedPath result;
    std::string relative;
    if (!NormaliseManifestPath(manifestPath, false, relative, result.why)) {
        result.state = ResolvedState::Refused;
        return result;
    }
    std::string current = root_;
    bool isRoot = true;
    size_t start = 0;
    while (true) {
        const size_t end = relative.find('\\', start);
        const bool last = end == std::string::npos;
        const std::string name = relative.substr(start, last ? std::string::npos : end - start);
        const Listing& listing = ListingOf(current, isRoot);
        if (!listing.readable) {
            result.state = ResolvedState::Blocked;
            result.why = "the folder \"" + current + "\" cannot be read";
            return result;
        }
        const plat::FolderEntry* entry = Find(listing, name);
        if (!entry) {
            // From here on nothing exists: the rest keeps the manifest's spelling.
            result.state = ResolvedState::Missing;
            result.existingFolder = current;
            result.firstMissing = name;
            result.firstMissingKind = last ? wanted : plat::FolderEntryKind::Folder;
            std::string rest = relative.substr(start);
            for (char& c : rest)
                if (c == '\\')
                    c = '/';
            result.native = current + "/" + rest;
            return result;
        }
        const std::string path = current + "/" + entry->name;
        const plat::FolderEntryKind kind = entry->kind;
        if (kind == plat::FolderEntryKind::Link) {
            result.state = ResolvedState::Blocked;
            result.blocker = kind;
            result.native = path;
            result.why = "\"" + path + "\" is a link";
            return result;
        }
        if (last) {
            result.native = path;
            if (kind == wanted) {
                result.state = ResolvedState::File;
            } else {
                result.state = ResolvedState::Blocked;
                result.blocker = kind;
                result.why = "\"" + path + "\" is not a " +
                             (wanted == plat::FolderEntryKind::File ? "regular file" : "folder");
            }
            return result;
        }
        if (kind != plat::FolderEntryKind::Folder) {
            result.state = ResolvedState::Blocked;
            result.blocker = kind;
            result.native = path;
            result.why = "\"" + path + "\" is not a folder";
            return result;
        }
        current = path;
        isRoot = false;
        start = end + 1;
    }
}
