#include "launcher/update/verified_record.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/crc32.h"
#include "platform/files/replace_file.h"
#include "platform/time/boot_identity.h"
#include "platform/time/clock.h"

namespace {

// The second form adds whether SHA-256 was checked (a record of the first is read as foreign);
// the third, the boot it was written in. A record of the second form is read as written in
// another boot.
constexpr char kMagic[8] = {'L', 'V', 'R', 'E', 'C', 'O', 'R', '3'};
constexpr char kMagicWithoutBoot[8] = {'L', 'V', 'R', 'E', 'C', 'O', 'R', '2'};
constexpr size_t kMaxBootBytes = 64;
// A path or a version longer than this is no record of ours.
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxVersionBytes = 256;

std::string InFolder(const std::string& installFolder) {
    return installFolder + "/" + kVerifiedFileName;
}

// Writes a record in pieces through the replacement that puts it in place, with the CRC-32 of
// everything written so far: a large installation's record is never whole in memory.
class Writer {
public:
    explicit Writer(plat::FileReplacement& out) : out_(out) { buffer_.reserve(kPiece); }
    void Bytes(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (count > 0) {
            const size_t take = std::min(count, kPiece - buffer_.size());
            buffer_.insert(buffer_.end(), p, p + take);
            p += take;
            count -= take;
            if (buffer_.size() == kPiece)
                Flush();
        }
    }
    void U16(uint16_t v) { Number(v, 2); }
    void U32(uint32_t v) { Number(v, 4); }
    void U64(uint64_t v) { Number(v, 8); }
    uint32_t Crc() {
        crc_ = Crc32Update(buffer_.data() + crcAt_, buffer_.size() - crcAt_, crc_);
        crcAt_ = buffer_.size();
        return crc_;
    }
    // Writes what is buffered; the first failure is kept and ends the writing.
    bool Flush() {
        if (ok_ && crcAt_ < buffer_.size())
            crc_ = Crc32Update(buffer_.data() + crcAt_, buffer_.size() - crcAt_, crc_);
        if (ok_ && !buffer_.empty())
            ok_ = out_.Write(buffer_.data(), buffer_.size(), why_);
        buffer_.clear();
        crcAt_ = 0;
        return ok_;
    }
    const std::string& Why() const { return why_; }

private:
    static constexpr size_t kPiece = 64 * 1024;
    void Number(uint64_t v, int bytes) {
        uint8_t little[8];
        for (int i = 0; i < bytes; ++i)
            little[i] = static_cast<uint8_t>(v >> (8 * i));
        Bytes(little, size_t(bytes));
    }
    plat::FileReplacement& out_;
    std::vector<uint8_t> buffer_;
    size_t crcAt_ = 0;  // the CRC covers the buffer up to here
    uint32_t crc_ = 0;
    bool ok_ = true;
    std::string why_;
};

// Reads a record in pieces, with the CRC-32 of its body (everything before the stored CRC) as
// far as it was read: the record is parsed as it comes instead of held whole beside its entries.
class Reader {
public:
    Reader(plat::FileHandle& file, uint64_t size)
        : file_(file), size_(size), body_(size - 4), buffer_(kPiece) {}
    // False past the body, or when the file cannot be read or ends early.
    bool Bytes(void* out, size_t count) {
        if (Left() < count)
            return false;
        auto* to = static_cast<uint8_t*>(out);
        while (count > 0) {
            if (at_ == end_ && !Fill())
                return false;
            const size_t take = std::min(count, end_ - at_);
            std::memcpy(to, buffer_.data() + at_, take);
            to += take;
            at_ += take;
            consumed_ += take;
            count -= take;
        }
        return true;
    }
    bool Append(std::string& out, size_t count) {
        const size_t before = out.size();
        out.resize(before + count);
        if (Bytes(out.data() + before, count))
            return true;
        out.resize(before);
        return false;
    }
    bool Text(std::string& out, size_t count) {
        out.clear();
        return Append(out, count);
    }
    bool U16(uint16_t& v) { return Number(v, 2); }
    bool U32(uint32_t& v) { return Number(v, 4); }
    bool U64(uint64_t& v) { return Number(v, 8); }
    bool I64(int64_t& v) {
        uint64_t u = 0;
        if (!U64(u))
            return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    // Bytes of the body not read yet.
    uint64_t Left() const { return body_ - consumed_; }
    // Reads the rest of the body for its CRC, then the CRC stored after it.
    bool Finish(uint32_t& stored) {
        uint8_t skip[256];
        while (Left() > 0)
            if (!Bytes(skip, size_t(std::min<uint64_t>(Left(), sizeof(skip)))))
                return false;
        body_ = size_;
        uint8_t tail[4];
        if (!Bytes(tail, sizeof(tail)))
            return false;
        stored = uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 |
                 uint32_t(tail[3]) << 24;
        return true;
    }
    uint32_t BodyCrc() const { return crc_; }
    // The system error of a failed read; 0 when the file merely ended early.
    int Error() const { return error_; }

private:
    static constexpr size_t kPiece = 64 * 1024;
    template <typename T>
    bool Number(T& v, int bytes) {
        uint8_t little[8];
        if (!Bytes(little, size_t(bytes)))
            return false;
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t(little[i]) << (8 * i);
        v = static_cast<T>(value);
        return true;
    }
    bool Fill() {
        uint32_t got = 0;
        const uint64_t want = std::min<uint64_t>(kPiece, size_ - read_);
        if (want == 0)
            return false;
        if (!file_.Read(buffer_.data(), uint32_t(want), &got)) {
            error_ = file_.LastError();
            return false;
        }
        if (got == 0)
            return false;
        // Only the body counts for the CRC.
        const uint64_t bodyPart =
            read_ < size_ - 4 ? std::min<uint64_t>(got, size_ - 4 - read_) : 0;
        crc_ = Crc32Update(buffer_.data(), size_t(bodyPart), crc_);
        read_ += got;
        at_ = 0;
        end_ = got;
        return true;
    }
    plat::FileHandle& file_;
    const uint64_t size_;
    uint64_t body_;          // where reading stops: the body's end, then the file's
    uint64_t consumed_ = 0;  // bytes handed out
    uint64_t read_ = 0;      // bytes read from the file
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
    uint32_t crc_ = 0;
    int error_ = 0;
};

// Path length, path, device, inode, size, both times and the CRC.
constexpr size_t kFixedEntryBytes = 2 + 8 * 5 + 4;

}  // namespace

VerifiedBuild BuildOfManifest(const std::string& clientVersion, const std::string& manifestText,
                              bool contentDigests) {
    VerifiedBuild build;
    build.clientVersion = clientVersion;
    build.manifestCrc = Crc32(manifestText.data(), manifestText.size());
    build.manifestBytes = manifestText.size();
    build.contentDigests = contentDigests;
    return build;
}

bool CVerifiedRecord::WrittenThisBoot() const {
    return !boot_.empty() && boot_ == plat::BootIdentity();
}

bool CVerifiedRecord::Load(const std::string& installFolder, std::string& why) {
    *this = CVerifiedRecord();
    plat::FileHandle file;
    if (!file.Open(InFolder(installFolder), plat::FileOpen::ReadExistingNoLink)) {
        why = "cannot be opened (error " + std::to_string(file.LastError()) + ")";
        return false;
    }
    // Written by this user alone (Save replaces it whole, writable by its owner only), or nothing
    // in it counts.
    const int bits = file.PermissionBits();
    if (!file.IsOwnSoleFile() || bits < 0 || (bits & 022) != 0) {
        why = "could have been written by another user (its owner, links or mode)";
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0 || uint64_t(size) > kMaxVerifiedRecordBytes) {
        why = "its size (" + std::to_string(size) + " bytes) is not that of a record";
        return false;
    }
    if (uint64_t(size) < sizeof(kMagic) + 4) {
        why = "is cut short";
        return false;
    }
    Reader in(file, uint64_t(size));
    char magic[sizeof(kMagic)];
    uint16_t versionLength = 0;
    uint32_t count = 0;
    uint8_t digests = 0;
    CVerifiedRecord loaded;
    // The checksum at the end covers everything before it, so a cut or a changed byte shows; it
    // is read last, and a reason found on the way counts only when the checksum is right.
    std::string damage;
    uint8_t bootLength = 0;
    bool withBoot = false;
    const bool header = in.Bytes(magic, sizeof(magic)) &&
                        ((withBoot = std::memcmp(magic, kMagic, sizeof(kMagic)) == 0) ||
                         std::memcmp(magic, kMagicWithoutBoot, sizeof(kMagicWithoutBoot)) == 0) &&
                        in.I64(loaded.writtenNs_) &&
                        (!withBoot || (in.Bytes(&bootLength, 1) && bootLength <= kMaxBootBytes &&
                                       in.Text(loaded.boot_, bootLength))) &&
                        in.U16(versionLength) && versionLength <= kMaxVersionBytes &&
                        in.Text(loaded.build_.clientVersion, versionLength) &&
                        in.U32(loaded.build_.manifestCrc) && in.U64(loaded.build_.manifestBytes) &&
                        in.Bytes(&digests, 1) && digests <= 1 && in.U32(count) &&
                        count <= in.Left() / kFixedEntryBytes;
    if (!header) {
        damage = "is not a record of this launcher";
    } else {
        loaded.entries_.reserve(count);
        // What the fixed parts of the entries leave is an upper bound for their paths.
        loaded.paths_.reserve(size_t(in.Left() - uint64_t(count) * kFixedEntryBytes));
        for (uint32_t i = 0; i < count && damage.empty(); ++i) {
            uint16_t length = 0;
            Entry entry;
            entry.pathOffset = static_cast<uint32_t>(loaded.paths_.size());
            if (!in.U16(length) || length == 0 || length > kMaxPathBytes ||
                !in.Append(loaded.paths_, length) || !in.U64(entry.identity.device) ||
                !in.U64(entry.identity.inode) || !in.U64(entry.identity.size) ||
                !in.I64(entry.identity.modifiedNs) || !in.I64(entry.identity.changedNs) ||
                !in.U32(entry.crc)) {
                damage = "is damaged (entry " + std::to_string(i) + ")";
                break;
            }
            entry.pathLength = length;
            loaded.entries_.push_back(entry);
        }
        if (damage.empty() && in.Left() != 0)
            damage = "is damaged (bytes after the last entry)";
    }
    uint32_t stored = 0;
    if (in.Error() != 0 || !in.Finish(stored)) {
        why = in.Error() != 0 ? "cannot be read (error " + std::to_string(in.Error()) + ")"
                              : "is cut short";
        return false;
    }
    if (in.BodyCrc() != stored) {
        why = "is damaged (checksum)";
        return false;
    }
    if (!damage.empty()) {
        why = damage;
        return false;
    }
    loaded.build_.contentDigests = digests != 0;
    const auto before = [&](const Entry& a, const Entry& b) {
        return loaded.PathOf(a) < loaded.PathOf(b);
    };
    if (!std::is_sorted(loaded.entries_.begin(), loaded.entries_.end(), before) ||
        std::adjacent_find(loaded.entries_.begin(), loaded.entries_.end(),
                           [&](const Entry& a, const Entry& b) {
                               return loaded.PathOf(a) == loaded.PathOf(b);
                           }) != loaded.entries_.end()) {
        why = "is damaged (entries out of order)";
        return false;
    }
    *this = std::move(loaded);
    return true;
}

bool CVerifiedRecord::Save(const std::string& installFolder, std::string& why) const {
    const std::string& version = build_.clientVersion;
    if (version.size() > kMaxVersionBytes) {
        why = "the client version is too long";
        return false;
    }
    std::string boot = plat::BootIdentity();
    if (boot.size() > kMaxBootBytes)
        boot.clear();
    // Magic, moment, boot, version, manifest CRC and length, digests flag, count; entries; CRC.
    const size_t expected = sizeof(kMagic) + 8 + 1 + boot.size() + 2 + version.size() + 4 + 8 + 1 +
                            4 + entries_.size() * kFixedEntryBytes + paths_.size() + 4;
    if (expected > kMaxVerifiedRecordBytes) {
        why = "it would take " + std::to_string(expected) + " bytes";
        return false;
    }
    // Never group-writable, whatever mode the record it replaces had: Load refuses such a record.
    plat::FileReplacement replacement;
    if (!replacement.Begin(installFolder, kVerifiedFileName, why))
        return false;
    replacement.SetMode(0644);
    Writer out(replacement);
    out.Bytes(kMagic, sizeof(kMagic));
    out.U64(static_cast<uint64_t>(plat::SystemTimeMs() * 1'000'000));
    const uint8_t bootLength = static_cast<uint8_t>(boot.size());
    out.Bytes(&bootLength, 1);
    out.Bytes(boot.data(), boot.size());
    out.U16(static_cast<uint16_t>(version.size()));
    out.Bytes(version.data(), version.size());
    out.U32(build_.manifestCrc);
    out.U64(build_.manifestBytes);
    const uint8_t digests = build_.contentDigests ? 1 : 0;
    out.Bytes(&digests, 1);
    out.U32(static_cast<uint32_t>(entries_.size()));
    for (const Entry& entry : entries_) {
        const std::string_view path = PathOf(entry);
        out.U16(static_cast<uint16_t>(path.size()));
        out.Bytes(path.data(), path.size());
        out.U64(entry.identity.device);
        out.U64(entry.identity.inode);
        out.U64(entry.identity.size);
        out.U64(static_cast<uint64_t>(entry.identity.modifiedNs));
        out.U64(static_cast<uint64_t>(entry.identity.changedNs));
        out.U32(entry.crc);
    }
    out.U32(out.Crc());
    if (!out.Flush()) {
        why = out.Why();
        return false;
    }
    return replacement.Commit(why);
}

void CVerifiedRecord::Add(std::string_view relativePath, const plat::FileIdentity& identity,
                          uint32_t crc) {
    // Such a path could not be written back; the file is simply read next time.
    if (relativePath.empty() || relativePath.size() > kMaxPathBytes)
        return;
    Entry entry;
    entry.identity = identity;
    entry.crc = crc;
    entry.pathOffset = static_cast<uint32_t>(paths_.size());
    entry.pathLength = static_cast<uint32_t>(relativePath.size());
    paths_.append(relativePath);
    entries_.push_back(entry);
}

void CVerifiedRecord::Finish() {
    // Paths are appended in the order they are added, so the offset of a path orders equal paths
    // as they came: sorted in place, without the buffer a stable sort takes.
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        const int order = PathOf(a).compare(PathOf(b));
        return order != 0 ? order < 0 : a.pathOffset < b.pathOffset;
    });
    // Of equal paths the last added sits last: keep it.
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i + 1 < entries_.size() && PathOf(entries_[i]) == PathOf(entries_[i + 1]))
            continue;
        entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
}

CVerifiedRecord::Entry* CVerifiedRecord::Find(std::string_view relativePath) {
    return const_cast<Entry*>(std::as_const(*this).Find(relativePath));
}

const CVerifiedRecord::Entry* CVerifiedRecord::Find(std::string_view relativePath) const {
    auto found = std::lower_bound(
        entries_.begin(), entries_.end(), relativePath,
        [&](const Entry& entry, std::string_view path) { return PathOf(entry) < path; });
    if (found == entries_.end() || PathOf(*found) != relativePath)
        return nullptr;
    return &*found;
}

void CVerifiedRecord::MarkConfirmed(const Entry& entry) {
    if (!entries_.empty() && &entry >= entries_.data() &&
        &entry < entries_.data() + entries_.size())
        entries_[size_t(&entry - entries_.data())].confirmed = true;
}

bool CVerifiedRecord::MergeConfirmed(const CVerifiedRecord& earlier, bool evenUnchanged) {
    const auto sameEntry = [&](const Entry& a, const Entry& b) {
        return a.identity == b.identity && a.crc == b.crc;
    };
    bool same = !evenUnchanged && build_ == earlier.build_;
    size_t added = 0;
    size_t addedBytes = 0;
    size_t mine = 0;
    for (const Entry& entry : earlier.entries_) {
        const std::string_view path = earlier.PathOf(entry);
        while (mine < entries_.size() && PathOf(entries_[mine]) < path) {
            same = false;  // a file the earlier record did not hold
            ++mine;
        }
        if (mine < entries_.size() && PathOf(entries_[mine]) == path) {
            same = same && sameEntry(entries_[mine], entry);
            ++mine;
        } else if (entry.confirmed) {
            ++added;
            addedBytes += path.size();
        } else {
            same = false;  // a file left out
        }
    }
    if (mine < entries_.size())
        same = false;
    if (same)
        return true;
    Reserve(entries_.size() + added, paths_.size() + addedBytes);
    mine = 0;
    const size_t own = entries_.size();
    for (const Entry& entry : earlier.entries_) {
        const std::string_view path = earlier.PathOf(entry);
        while (mine < own && PathOf(entries_[mine]) < path)
            ++mine;
        if (mine < own && PathOf(entries_[mine]) == path)
            continue;
        if (entry.confirmed)
            Add(path, entry.identity, entry.crc);
    }
    // The entries of this record win over the earlier ones: no path is in both.
    std::sort(entries_.begin(), entries_.end(),
              [&](const Entry& a, const Entry& b) { return PathOf(a) < PathOf(b); });
    return false;
}
