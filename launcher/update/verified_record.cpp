#include "launcher/update/verified_record.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/crc32.h"
#include "platform/files/replace_file.h"
#include "platform/time/clock.h"

namespace {

// The second form adds whether SHA-256 was checked; a record of the first is read as foreign.
constexpr char kMagic[8] = {'L', 'V', 'R', 'E', 'C', 'O', 'R', '2'};
// A path or a version longer than this is no record of ours.
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxVersionBytes = 256;

std::string InFolder(const std::string& installFolder) {
    return installFolder + "/" + kVerifiedFileName;
}

class Writer {
public:
    void Bytes(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + count);
    }
    void U16(uint16_t v) { Number(v, 2); }
    void U32(uint32_t v) { Number(v, 4); }
    void U64(uint64_t v) { Number(v, 8); }
    std::vector<uint8_t>& Out() { return out_; }

private:
    void Number(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> out_;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Bytes(void* out, size_t count) {
        if (size_ - at_ < count)
            return false;
        std::memcpy(out, data_ + at_, count);
        at_ += count;
        return true;
    }
    bool Text(std::string& out, size_t count) {
        if (size_ - at_ < count)
            return false;
        out.assign(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return true;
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
    size_t Left() const { return size_ - at_; }

private:
    template <typename T>
    bool Number(T& v, int bytes) {
        if (size_ - at_ < size_t(bytes))
            return false;
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t(data_[at_ + i]) << (8 * i);
        at_ += size_t(bytes);
        v = static_cast<T>(value);
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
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
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t have = 0;
    while (have < bytes.size()) {
        uint32_t got = 0;
        if (!file.Read(bytes.data() + have, static_cast<uint32_t>(bytes.size() - have), &got)) {
            why = "cannot be read (error " + std::to_string(file.LastError()) + ")";
            return false;
        }
        if (got == 0)
            break;
        have += got;
    }
    // The checksum at the end covers everything before it: a cut or a changed byte shows.
    if (have != bytes.size() || have < sizeof(kMagic) + 4) {
        why = "is cut short";
        return false;
    }
    const size_t body = have - 4;
    const uint32_t stored = uint32_t(bytes[body]) | uint32_t(bytes[body + 1]) << 8 |
                            uint32_t(bytes[body + 2]) << 16 | uint32_t(bytes[body + 3]) << 24;
    if (Crc32(bytes.data(), body) != stored) {
        why = "is damaged (checksum)";
        return false;
    }
    Reader in(bytes.data(), body);
    char magic[sizeof(kMagic)];
    uint16_t versionLength = 0;
    uint32_t count = 0;
    uint8_t digests = 0;
    CVerifiedRecord loaded;
    const bool header =
        in.Bytes(magic, sizeof(magic)) && std::memcmp(magic, kMagic, sizeof(kMagic)) == 0 &&
        in.I64(loaded.writtenNs_) && in.U16(versionLength) && versionLength <= kMaxVersionBytes &&
        in.Text(loaded.build_.clientVersion, versionLength) && in.U32(loaded.build_.manifestCrc) &&
        in.U64(loaded.build_.manifestBytes) && in.Bytes(&digests, 1) && digests <= 1 &&
        in.U32(count) && count <= in.Left() / kFixedEntryBytes;
    if (!header) {
        why = "is not a record of this launcher";
        return false;
    }
    loaded.build_.contentDigests = digests != 0;
    loaded.entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        Entry entry;
        if (!in.U16(length) || length == 0 || length > kMaxPathBytes || in.Left() < length) {
            why = "is damaged (entry " + std::to_string(i) + ")";
            return false;
        }
        entry.pathOffset = static_cast<uint32_t>(loaded.paths_.size());
        entry.pathLength = length;
        std::string path;
        in.Text(path, length);
        loaded.paths_ += path;
        if (!in.U64(entry.identity.device) || !in.U64(entry.identity.inode) ||
            !in.U64(entry.identity.size) || !in.I64(entry.identity.modifiedNs) ||
            !in.I64(entry.identity.changedNs) || !in.U32(entry.crc)) {
            why = "is damaged (entry " + std::to_string(i) + ")";
            return false;
        }
        loaded.entries_.push_back(entry);
    }
    if (in.Left() != 0) {
        why = "is damaged (bytes after the last entry)";
        return false;
    }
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
    Writer out;
    out.Bytes(kMagic, sizeof(kMagic));
    out.U64(static_cast<uint64_t>(plat::SystemTimeMs() * 1'000'000));
    const std::string& version = build_.clientVersion;
    if (version.size() > kMaxVersionBytes) {
        why = "the client version is too long";
        return false;
    }
    out.U16(static_cast<uint16_t>(version.size()));
    out.Bytes(version.data(), version.size());
    out.U32(build_.manifestCrc);
    out.U64(build_.manifestBytes);
    const uint8_t digests = build_.contentDigests ? 1 : 0;
    out.Bytes(&digests, 1);
    out.U32(static_cast<uint32_t>(entries_.size()));
    size_t expected = out.Out().size() + entries_.size() * kFixedEntryBytes + paths_.size() + 4;
    if (expected > kMaxVerifiedRecordBytes) {
        why = "it would take " + std::to_string(expected) + " bytes";
        return false;
    }
    out.Out().reserve(expected);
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
    out.U32(Crc32(out.Out().data(), out.Out().size()));
    // Never group-writable, whatever mode the record it replaces had: Load refuses such a record.
    plat::FileReplacement replacement;
    if (!replacement.Begin(installFolder, kVerifiedFileName, why))
        return false;
    replacement.SetMode(0644);
    return replacement.Write(out.Out().data(), out.Out().size(), why) && replacement.Commit(why);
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
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const Entry& a, const Entry& b) { return PathOf(a) < PathOf(b); });
    // Of equal paths the last added sits last: keep it.
    std::vector<Entry> unique;
    unique.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i + 1 < entries_.size() && PathOf(entries_[i]) == PathOf(entries_[i + 1]))
            continue;
        unique.push_back(entries_[i]);
    }
    entries_ = std::move(unique);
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

bool CVerifiedRecord::SameFiles(const CVerifiedRecord& other) const {
    if (!(build_ == other.build_) || entries_.size() != other.entries_.size())
        return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& a = entries_[i];
        const Entry& b = other.entries_[i];
        if (!(a.identity == b.identity) || a.crc != b.crc || PathOf(a) != other.PathOf(b))
            return false;
    }
    return true;
}
