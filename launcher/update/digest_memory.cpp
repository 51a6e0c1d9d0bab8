/*
 * Remembers what this run learned by reading files, in an array of entries found through an
 * open-addressing table of their numbers, and answers from a lent record for paths under its
 * install folder. Keep adds or refreshes an entry. Recall and Lookup search this run's entries
 * first and turn to the record only when this run keeps nothing for the path. Kept turns a number
 * from Lookup back into a path. Every public method takes lock_, and the private helpers are only
 * called with it held.
 */
#include "launcher/update/digest_memory.h"

#include <algorithm>
#include <functional>

std::optional<FileDigest> CDigestMemory::Recall(const std::string& path,
                                                const plat::FileIdentity& identity,
                                                bool byContent) const {
    std::lock_guard<std::mutex> hold(lock_);
    FileDigest digest;
    digest.read = true;
    digest.recalled = true;
    // An entry this run keeps decides alone: when its identity differs, or it lacks the SHA-256
    // check asked for, the record is not consulted, even if its entry would match.
    if (const Entry* found = Find(path)) {
        if (!(found->identity == identity) || (byContent && !found->byContent))
            return std::nullopt;
        digest.size = found->identity.size;
        digest.crc = found->crc;
        return digest;
    }
    // Reached only when this run keeps nothing for the path. A record's entry counts as checked by
    // content when the build it was recorded for kept content digests.
    const CVerifiedRecord::Entry* entry = RecordEntry(path);
    if (!entry || !(entry->identity == identity) || (byContent && !record_->Build().contentDigests))
        return std::nullopt;
    digest.size = entry->identity.size;
    digest.crc = entry->crc;
    return digest;
}

std::optional<CDigestMemory::Known> CDigestMemory::Lookup(const std::string& path) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (const uint32_t number = NumberOf(path)) {
        const Entry& found = entries_[number - 1];
        return Known{found.identity, found.identity.size, found.crc, found.byContent, nullptr,
                     number};
    }
    if (const CVerifiedRecord::Entry* entry = RecordEntry(path))
        return Known{entry->identity, entry->identity.size, entry->crc,
                     record_->Build().contentDigests, entry};
    return std::nullopt;
}

void CDigestMemory::Lend(const CVerifiedRecord* record, const std::string& installFolder) {
    std::lock_guard<std::mutex> hold(lock_);
    // The prefix ends in "/" so that only paths inside the folder match: an install folder "a"
    // takes "a/x" but not "ab/x".
    record_ = record;
    recordPrefix_ = installFolder + "/";
}

const CVerifiedRecord::Entry* CDigestMemory::RecordEntry(const std::string& path) const {
    if (!record_ || !path.starts_with(recordPrefix_))
        return nullptr;
    const CVerifiedRecord::Entry* entry =
        record_->Find(std::string_view(path).substr(recordPrefix_.size()));
    // An entry that is not admitted is treated as absent.
    return entry && entry->admitted ? entry : nullptr;
}

void CDigestMemory::Keep(const std::string& path, const plat::FileIdentity& identity,
                         const FileDigest& digest, int64_t readStartNs) {
    // A failed reading, or one whose length differs from the identity's size, is dropped.
    if (!digest.read || digest.size != identity.size)
        return;
    // Both times must lie more than three seconds before the read began. For a read starting at 10
    // s, a file last modified at 6.9 s is settled, while one changed at 7.5 s is not.
    const bool settled = identity.modifiedNs < readStartNs - kSettledNs &&
                         identity.changedNs < readStartNs - kSettledNs;
    // The table stays at most half full. Starting empty, it grows to 1024 slots on the first Keep.
    // With 512 entries, the next Keep doubles it to 2048, since 513*2 > 1024. It grows even when
    // nothing ends up added.
    std::lock_guard<std::mutex> hold(lock_);
    // Made room for first, so that the slot found stays where it is.
    if ((entries_.size() + 1) * 2 > slots_.size())
        Grow();
    uint32_t& slot = slots_[SlotOf(path)];
    // A path never kept before is added only when settled. An unsettled re-reading of a known path
    // still updates its entry but marks it not kept, so the entry is forgotten while its path and
    // slot stay.
    if (slot == 0) {
        if (!settled)
            return;
        const auto [inFolder, key] = Key(path);
        Entry& added = entries_.emplace_back();
        added.path = StorePath(key);
        added.pathLength = uint32_t(key.size());
        added.inFolder = inFolder;
        // The slot holds the entry's index plus one, leaving 0 for an empty slot.
        slot = uint32_t(entries_.size());
    }
    // The size is the identity's: a reading of another length is not kept.
    Entry& entry = entries_[slot - 1];
    entry.kept = settled;
    entry.identity = identity;
    entry.crc = digest.crc;
    entry.byContent = digest.sha256.has_value();
}

void CDigestMemory::SetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(lock_);
    // Once entries exist, their keys were cut with the current folder, so a later folder is
    // ignored.
    if (entries_.empty())
        folder_ = folder;
}

std::pair<bool, std::string_view> CDigestMemory::Key(std::string_view path) const {
    if (!folder_.empty() && path.starts_with(folder_))
        return {true, path.substr(folder_.size())};
    return {false, path};
}

size_t CDigestMemory::SlotOf(std::string_view path) const {
    const auto [inFolder, key] = Key(path);
    const size_t mask = slots_.size() - 1;
    // Linear probing. The mask works because the size is always 1024 doubled, a power of two. The
    // loop ends because the table is never more than half full, so an empty slot always exists.
    for (size_t at = std::hash<std::string_view>()(key) & mask;; at = (at + 1) & mask) {
        const uint32_t number = slots_[at];
        if (number == 0)
            return at;
        const Entry& entry = entries_[number - 1];
        // The same text inside and outside folder_ makes two different entries; both hash the same
        // key and probe the same run of slots.
        if (entry.inFolder == inFolder && std::string_view(entry.path, entry.pathLength) == key)
            return at;
    }
}

const CDigestMemory::Entry* CDigestMemory::Find(std::string_view path) const {
    const uint32_t number = NumberOf(path);
    return number == 0 ? nullptr : &entries_[number - 1];
}

uint32_t CDigestMemory::NumberOf(std::string_view path) const {
    if (slots_.empty())
        return 0;
    const uint32_t number = slots_[SlotOf(path)];
    // A forgotten entry reads as absent, though its slot stays occupied.
    return number != 0 && entries_[number - 1].kept ? number : 0;
}

std::optional<CDigestMemory::Known> CDigestMemory::Kept(uint32_t number, std::string& path) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (number == 0 || number > entries_.size() || !entries_[number - 1].kept)
        return std::nullopt;
    const Entry& entry = entries_[number - 1];
    // Rebuilds the full path from folder_ and the stored key.
    path.assign(entry.inFolder ? folder_ : std::string());
    path.append(entry.path, entry.pathLength);
    return Known{entry.identity, entry.identity.size, entry.crc, entry.byContent, nullptr, number};
}

void CDigestMemory::Grow() {
    std::vector<uint32_t> slots(std::max<size_t>(1024, slots_.size() * 2), 0);
    slots_.swap(slots);
    const size_t mask = slots_.size() - 1;
    // Every entry, forgotten or not, is placed again by the same hash of its stored key that
    // SlotOf uses, so the numbers handed out stay valid.
    for (uint32_t number = 1; number <= entries_.size(); ++number) {
        const Entry& entry = entries_[number - 1];
        size_t at =
            std::hash<std::string_view>()(std::string_view(entry.path, entry.pathLength)) & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = number;
    }
}

const char* CDigestMemory::StorePath(std::string_view path) {
    constexpr size_t kBlock = 64 * 1024;
    // Paths are packed without terminators into 64 KiB blocks that are never moved or freed, so
    // stored pointers stay valid. A path that does not fit opens a new block, and the rest of the
    // old one goes unused.
    if (pathBlocks_.empty() || blockUsed_ + path.size() > blockSize_) {
        // A path longer than a block gets one of its own.
        blockSize_ = std::max(kBlock, path.size());
        pathBlocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* stored = pathBlocks_.back().get() + blockUsed_;
    std::copy(path.begin(), path.end(), stored);
    blockUsed_ += path.size();
    return stored;
}
