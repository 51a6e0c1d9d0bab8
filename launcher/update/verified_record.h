#pragma once
// "verified.dat" in the install folder: for each installed file a check found right, the identity
// it had then (device, inode, size, modification and change times to the nanosecond) and its
// CRC-32, with the build (client version and the installed manifest's own checksum) it was checked
// for. A later start trusts a file whose identity has not moved since instead of reading it again.
//
// Only files that had settled before they were read are recorded: a change within the file
// system's timestamp grain after the reading could leave the identity as it was. Files changed
// shortly before the record was written count only in the boot it was written in (see
// kWrittenBackNs). A record that is damaged, cut short or absurdly large is ignored whole, and
// every file is read. So is a record anyone but this user could have written (another owner, a
// second name, write access for group or others): in a folder shared with an install group,
// another member could otherwise vouch for a file they changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file.h"

inline constexpr const char* kVerifiedFileName = "verified.dat";

// How long data written to a file may stay in memory only: 35 seconds with the kernel's defaults,
// while laptop power settings let it wait 10 minutes before it is due, write it at the next pass
// 10 minutes later and commit the file system's journal only every 10 minutes. A file that
// changed less than this before a record was taken is trusted by that record only until the
// system starts again.
inline constexpr int64_t kWrittenBackNs = 1'800'000'000'000;

// More than the largest installation is expected to need (about 60 bytes and a path per file);
// a larger file is not read, and a record that would be larger is not written.
inline constexpr size_t kMaxVerifiedRecordBytes = 64u << 20;

// What a record was verified for: the installed manifest, by its client version and the CRC-32
// and length of its text, and whether each file's SHA-256 was checked (a signed build) or only its
// CRC-32. A record of CRC-32 checks vouches for nothing once SHA-256 checks are asked for.
struct VerifiedBuild {
    std::string clientVersion;
    uint32_t manifestCrc = 0;
    uint64_t manifestBytes = 0;
    bool contentDigests = false;
    bool operator==(const VerifiedBuild&) const = default;
};

VerifiedBuild BuildOfManifest(const std::string& clientVersion, const std::string& manifestText,
                              bool contentDigests);

class CVerifiedRecord {
public:
    struct Entry {
        plat::FileIdentity identity;
        uint32_t crc = 0;
        // Into the record's one block of path text: no allocation per file.
        uint32_t pathOffset = 0;
        uint32_t pathLength = 0;
        // Set by the check that uses the record: the manifest asks for this very content.
        bool admitted = false;
        // Set by that check as well: the file was found right again, as recorded, so the record
        // it writes next keeps this entry (see MergeConfirmed).
        bool confirmed = false;
    };

    // Reads the record of `installFolder`. False (the record left empty) with the reason when it
    // is missing, unreadable, larger than kMaxVerifiedRecordBytes, damaged or cut short.
    bool Load(const std::string& installFolder, std::string& why);
    // Replaces the record of `installFolder` atomically. Entries must be Finish()ed.
    bool Save(const std::string& installFolder, std::string& why) const;

    void SetBuild(VerifiedBuild build) { build_ = std::move(build); }
    const VerifiedBuild& Build() const { return build_; }
    // The wall clock when the record was written (nanoseconds since the epoch).
    int64_t WrittenNs() const { return writtenNs_; }
    // Whether it was written since the system last started: until then, files it recorded may
    // still have had data in the page cache only, which a crash or power loss since could have
    // lost under unchanged sizes and times.
    bool WrittenThisBoot() const;

    // `relativePath` as on disk below the install folder, "/" separators.
    void Add(std::string_view relativePath, const plat::FileIdentity& identity, uint32_t crc);
    // Room for `entries` paths of `pathBytes` together, so that adding them does not grow the
    // arrays step by step (each step holds the old and the new array at once).
    void Reserve(size_t entries, size_t pathBytes) {
        entries_.reserve(entries);
        paths_.reserve(pathBytes);
    }
    // Sorts the entries by path, keeping the last one added of a path.
    void Finish();

    Entry* Find(std::string_view relativePath);
    const Entry* Find(std::string_view relativePath) const;
    std::string_view PathOf(const Entry& entry) const {
        return std::string_view(paths_).substr(entry.pathOffset, entry.pathLength);
    }
    size_t Size() const { return entries_.size(); }
    // `entry`, one of this record's, is confirmed (see Entry::confirmed).
    void MarkConfirmed(const Entry& entry);
    // Adds the confirmed entries of `earlier` whose paths this record (Finish()ed) lacks, so that
    // a check keeps what it confirmed without a copy of each entry. True, with nothing added, when
    // the result would hold exactly the entries of `earlier` for the same build: then `earlier`
    // stays as it is, unless `evenUnchanged`.
    bool MergeConfirmed(const CVerifiedRecord& earlier, bool evenUnchanged = false);

private:
    VerifiedBuild build_;
    int64_t writtenNs_ = 0;
    std::string boot_;  // the boot it was written in; empty when unknown
    std::string paths_;
    std::vector<Entry> entries_;  // sorted by path after Finish
};
