/*
 * Maps manifest paths onto the install folder's real names without regard to ASCII letter case,
 * walking one "\"-separated name at a time and never following a link. Each folder's listing is
 * read once and cached under its native path. It is kept sorted by exact spelling and, through an
 * index array, by folded spelling, so a lookup is two binary searches. NoteCreated adds names the
 * caller made to the cached listing. With ForgetFoldersLeft, each resolution drops the listings of
 * folders the previous path went through but this one does not.
 */
#include "launcher/update/install_path_resolver.h"

#include <algorithm>

#include "launcher/update/manifest_values.h"
#include "platform/text/text.h"

namespace {

// Compares two names as their lower-cased spellings would compare (ASCII letters only, as
// plat::AsciiLower folds them), without making those spellings.
int FoldedCompare(std::string_view a, std::string_view b) {
    // Only bytes 'A' to 'Z' are folded; any other byte, including each byte of a multi-byte UTF-8
    // character, compares by its unsigned value. So "Data" equals "dATA" but "É" and "é" differ.
    // On a common prefix the shorter name sorts first: "ab" comes before "abc".
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : int(byte);
    };
    const size_t common = std::min(a.size(), b.size());
    for (size_t at = 0; at < common; ++at) {
        const int difference = fold(a[at]) - fold(b[at]);
        if (difference != 0)
            return difference;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

// Trailing slashes are dropped but "/" itself stays: "/opt/game//" becomes "/opt/game", so joined
// paths get exactly one "/".
CInstallPathResolver::CInstallPathResolver(std::string installFolder)
    : root_(std::move(installFolder)) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

const CInstallPathResolver::Listing& CInstallPathResolver::ListingOf(
    const std::string& nativeFolder, bool isRoot) {
    // A folder that could not be listed is cached too, with readable false, and is not tried again
    // while its listing is kept.
    auto found = listings_.find(nativeFolder);
    if (found != listings_.end())
        return found->second;
    Listing& listing = listings_[nativeFolder];
    std::vector<plat::FolderEntry>& entries = listing.entries;
    listing.readable = plat::ListFolder(nativeFolder, isRoot, entries);
    // Byte order serves the exact search in Find.
    std::sort(
        entries.begin(), entries.end(),
        [](const plat::FolderEntry& a, const plat::FolderEntry& b) { return a.name < b.name; });
    entries.shrink_to_fit();
    listing.folded.resize(entries.size());
    for (size_t at = 0; at < entries.size(); ++at)
        listing.folded[at] = uint32_t(at);
    // Stable on the name order: a run of one lower-cased name starts with its smallest spelling.
    std::stable_sort(listing.folded.begin(), listing.folded.end(), [&](uint32_t a, uint32_t b) {
        return FoldedCompare(entries[a].name, entries[b].name) < 0;
    });
    return listing;
}

// Only the first missing name is noted: deeper folders of the path were never listed, so they are
// read from disk when first reached. If the folder's listing is no longer cached, nothing is
// needed, since it will be listed afresh. The name is kept under its lower-cased form with the
// manifest's spelling.
void CInstallPathResolver::NoteCreated(const ResolvedPath& created) {
    if (created.state != ResolvedState::Missing)
        return;
    auto found = listings_.find(created.existingFolder);
    if (found == listings_.end())
        return;
    found->second.created.emplace(
        plat::AsciiLower(created.firstMissing),
        plat::FolderEntry{created.firstMissing, created.firstMissingKind});
}

ResolvedPath CInstallPathResolver::ResolveFolder(const std::string& manifestPath) {
    return ResolveKind(manifestPath, plat::FolderEntryKind::Folder);
}

// With "A.pak" and "a.PAK" listed, "a.pak" has no exact match and the folded search yields
// "A.pak", the smallest spelling. A name found in neither search comes from what NoteCreated
// recorded, if anything.
const plat::FolderEntry* CInstallPathResolver::Find(const Listing& listing,
                                                    const std::string& name) {
    const std::vector<plat::FolderEntry>& entries = listing.entries;
    const auto exact = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const plat::FolderEntry& entry, const std::string& key) { return entry.name < key; });
    if (exact != entries.end() && exact->name == name)
        return &*exact;
    const auto folded = std::lower_bound(listing.folded.begin(), listing.folded.end(), name,
                                         [&](uint32_t at, const std::string& key) {
                                             return FoldedCompare(entries[at].name, key) < 0;
                                         });
    if (folded != listing.folded.end() && FoldedCompare(entries[*folded].name, name) == 0)
        return &entries[*folded];
    const auto created = listing.created.find(plat::AsciiLower(name));
    return created == listing.created.end() ? nullptr : &created->second;
}

ResolvedPath CInstallPathResolver::Resolve(const std::string& manifestPath) {
    return ResolveKind(manifestPath, plat::FolderEntryKind::File);
}

void CInstallPathResolver::LeaveFolders(std::vector<std::string>& path) {
    // For example, after "data\maps\a.pak" then "data\sound\b.wav", the listing of the maps folder
    // is dropped while those of the root and data stay.
    for (const std::string& folder : lastPath_)
        if (std::find(path.begin(), path.end(), folder) == path.end())
            listings_.erase(folder);
    // The swap leaves the previous path in the caller's vector, which is then discarded.
    lastPath_.swap(path);
}

ResolvedPath CInstallPathResolver::ResolveKind(const std::string& manifestPath,
                                               plat::FolderEntryKind wanted) {
    std::vector<std::string> folders;
    // Folder names are collected only when forgetting is on.
    ResolvedPath result = ResolveIn(manifestPath, wanted, forgetLeft_ ? &folders : nullptr);
    if (forgetLeft_)
        LeaveFolders(folders);
    return result;
}

ResolvedPath CInstallPathResolver::ResolveIn(const std::string& manifestPath,
                                             plat::FolderEntryKind wanted,
                                             std::vector<std::string>* folders) {
    ResolvedPath result;
    std::string relative;
    // A refused path keeps native empty; why comes from NormaliseManifestPath.
    if (!NormaliseManifestPath(manifestPath, false, relative, result.why)) {
        result.state = ResolvedState::Refused;
        return result;
    }
    std::string current = root_;
    bool isRoot = true;
    size_t start = 0;
    while (true) {
        // "data\maps\a.pak" is taken as "data", "maps", then "a.pak", the last of which must be
        // the wanted kind.
        const size_t end = relative.find('\\', start);
        const bool last = end == std::string::npos;
        const std::string name = relative.substr(start, last ? std::string::npos : end - start);
        const Listing& listing = ListingOf(current, isRoot);
        // The folder is recorded before the readability check, so an unreadable folder's cached
        // listing is also dropped once the walk leaves it.
        if (folders)
            folders->push_back(current);
        if (!listing.readable) {
            result.state = ResolvedState::Blocked;
            result.why = "the folder \"" + current + "\" cannot be read";
            return result;
        }
        const plat::FolderEntry* entry = Find(listing, name);
        // For example, with root "/g" and "data\new\x.pak" where only "data" exists,
        // existingFolder is "/g/data", firstMissing is "new" of kind Folder, and native is
        // "/g/data/new/x.pak".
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
        // A link blocks wherever it stands, the last name included, whatever it points to.
        if (kind == plat::FolderEntryKind::Link) {
            result.state = ResolvedState::Blocked;
            result.blocker = kind;
            result.native = path;
            result.why = "\"" + path + "\" is a link";
            return result;
        }
        if (last) {
            result.native = path;
            // State File also reports a found folder when a folder was wanted.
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
        // Further names are looked up under the disk's spelling of this folder, which also forms
        // the cache key of its listing.
        current = path;
        isRoot = false;
        start = end + 1;
    }
}
