#pragma once
// What this run already learned by reading files: a file whose identity is still the one it had
// while it was read need not be read again. Kept in memory for one run only, shared by that run's
// checks and their helper threads. A check may lend it the record of an earlier run as well: the
// record's admitted entries count as known.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/update/file_digest.h"
#include "launcher/update/verified_record.h"
#include "platform/files/file.h"

// How long before a reading (and before the record that keeps it is written) a file must have
// last changed to be remembered: wider than the coarsest file time stamps (two seconds) and the
// lag of the kernel's coarse clock.
inline constexpr int64_t kSettledNs = 3'000'000'000;

class CDigestMemory {
public:
    struct Known {
        plat::FileIdentity identity;
        uint64_t size = 0;
        uint32_t crc = 0;
        // Its SHA-256 was checked against a signed manifest, not only its CRC-32.
        bool byContent = false;
        // The entry of the lent record it is known by; null when this run read the file.
        const CVerifiedRecord::Entry* recorded = nullptr;
        // Otherwise the number this run keeps it under (see Kept).
        uint32_t number = 0;
    };

    // The digest of the file at `path` when it was read whole in exactly this state. With
    // `byContent`, only a reading that checked its SHA-256 counts: a CRC-32 is easily forged.
    std::optional<FileDigest> Recall(const std::string& path, const plat::FileIdentity& identity,
                                     bool byContent = false) const;
    // Keeps a whole reading of a file that did not change while it was read. `readStartNs` is
    // the wall clock before reading: a file changed shortly before that is not kept, since a
    // later write in the same tick of the file system's clock would leave its identity as it is.
    void Keep(const std::string& path, const plat::FileIdentity& identity, const FileDigest& digest,
              int64_t readStartNs);
    // What is known of the file at `path`, from this run or from the lent record.
    std::optional<Known> Lookup(const std::string& path) const;
    // What this run keeps under `number` (from Lookup), with the file's path; nullopt when it was
    // forgotten since.
    std::optional<Known> Kept(uint32_t number, std::string& path) const;

    // Lends the record of the installation in `installFolder` (paths in it are relative to that
    // folder) until Lend(nullptr, ...). The record must outlive the loan; which of its entries are
    // admitted may change only while no reading runs.
    void Lend(const CVerifiedRecord* record, const std::string& installFolder);

    // The folder most paths kept lie in, with its trailing "/": they are kept without it. Taken
    // only while nothing is kept, so that every entry is read with the same one.
    void SetFolder(const std::string& folder);

private:
    // A file read in this run. Every file of a large game may be here: the paths go into blocks
    // of text, the entries into an array without a node each, and a table of their numbers
    // finds them by path.
    struct Entry {
        plat::FileIdentity identity;
        const char* path = nullptr;
        uint32_t pathLength = 0;
        uint32_t crc = 0;
        bool kept = false;       // false once forgotten (the path stays, for a later Keep)
        bool byContent = false;  // its SHA-256 was checked
        bool inFolder = false;   // the path is below folder_, which it is kept without
    };

    const CVerifiedRecord::Entry* RecordEntry(const std::string& path) const;
    // The slot of `path` in the (non-empty) table: the one holding its entry's number plus one,
    // or the empty one where it would go.
    size_t SlotOf(std::string_view path) const;
    // Whether `path` lies below folder_, and what of it is kept.
    std::pair<bool, std::string_view> Key(std::string_view path) const;
    const Entry* Find(std::string_view path) const;
    // The number of the kept entry of `path` (its index plus one); 0 for none.
    uint32_t NumberOf(std::string_view path) const;
    const char* StorePath(std::string_view path);
    void Grow();

    mutable std::mutex lock_;
    const CVerifiedRecord* record_ = nullptr;
    std::string recordPrefix_;  // the install folder and "/"
    std::string folder_;
    std::deque<Entry> entries_;
    std::vector<uint32_t> slots_;  // open addressing, at most half full
    std::vector<std::unique_ptr<char[]>> pathBlocks_;
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
};
