/*
 * Reads and writes a resource table appended to an executable, and serves resource bytes from it.
 * Parsing goes trailer first, then directory: ParseTrailer checks the fixed 32-byte tail against
 * the file size, and ParseDirectory checks the CRC, each entry's bounds, duplicates and overlaps
 * before any entry is handed out. ParseResourceTable works on a whole file in memory,
 * ReadResourceDirectory reads only trailer and directory from disk, and BuildResourceFile writes
 * the layout both accept. ResourceFile keeps the directory and loads each resource's bytes lazily
 * into a mutex-guarded cache, and OwnResources opens the running executable once.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

namespace plat {

namespace {

// The directory is small, so a bitwise CRC-32 (reflected, 0xEDB88320) is enough here.
uint32_t DirectoryCrc(std::span<const uint8_t> bytes) {
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        reg ^= b;
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    }
    return ~reg;
}

// Little-endian: byte 0 is the least significant, so bytes 01 00 00 00 read as 1.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) {
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}

// The fixed part of an entry (typeLength, id, offset, size), 20 bytes that come before the type
// name.
constexpr size_t kEntryHeaderSize = 4 + 4 + 8 + 4;

// Every parse failure is Damaged; Absent is returned directly, without error text, only where no
// table is found.
ResourceTableStatus Fail(std::string* error, const char* text) {
    if (error)
        *error = text;
    return ResourceTableStatus::Damaged;
}

struct Trailer {
    uint64_t imageSize = 0;
    uint64_t directoryOffset = 0;
    uint32_t directorySize = 0;
    uint32_t directoryCrc = 0;
};

// Checks the trailer against the file size. Absent when the magic is not there.
ResourceTableStatus ParseTrailer(const uint8_t* bytes, uint64_t fileSize, Trailer& t,
                                 std::string* error) {
    if (std::memcmp(bytes, kResourceTrailerMagic, sizeof kResourceTrailerMagic) != 0)
        return ResourceTableStatus::Absent;
    t.imageSize = Get64(bytes + 8);
    t.directoryOffset = Get64(bytes + 16);
    t.directorySize = Get32(bytes + 24);
    t.directoryCrc = Get32(bytes + 28);
    // Callers only pass files of at least kResourceTrailerSize bytes, so this cannot wrap. The
    // directory must end exactly where the trailer starts: in a 1000-byte file tableEnd is 968, so
    // directoryOffset + directorySize must be 968. The 4-byte minimum covers the count field.
    const uint64_t tableEnd = fileSize - kResourceTrailerSize;
    if (t.directorySize < 4 || t.directoryOffset > tableEnd ||
        tableEnd - t.directoryOffset != t.directorySize)
        return Fail(error, "resource directory does not end at the trailer");
    // The image must lie before the directory; entries are later bounded by imageSize below and
    // directoryOffset above.
    if (t.imageSize > t.directoryOffset)
        return Fail(error, "resource image size out of range");
    return ResourceTableStatus::Ok;
}

ResourceTableStatus ParseDirectory(std::span<const uint8_t> dir, const Trailer& t,
                                   ResourceDirectory& out, std::string* error) {
    // The CRC is checked before any field is read, so a damaged directory is rejected as a whole.
    if (DirectoryCrc(dir) != t.directoryCrc)
        return Fail(error, "resource directory CRC mismatch");
    const uint32_t count = Get32(dir.data());
    // Each entry needs at least 20 bytes, so a 44-byte directory allows at most 2 entries; this
    // also bounds the reserve below.
    if (count > (dir.size() - 4) / kEntryHeaderSize)
        return Fail(error, "resource count larger than the directory");
    ResourceDirectory result;
    result.imageSize = t.imageSize;
    result.entries.reserve(count);
    size_t pos = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // pos never passes dir.size(), so these subtractions cannot wrap.
        if (dir.size() - pos < kEntryHeaderSize)
            return Fail(error, "resource directory truncated");
        const uint8_t* p = dir.data() + pos;
        ResourceEntry e;
        const uint32_t typeLength = Get32(p);
        e.id = Get32(p + 4);
        e.offset = Get64(p + 8);
        e.size = Get32(p + 16);
        pos += kEntryHeaderSize;
        if (typeLength == 0 || typeLength > kMaxResourceTypeLength || dir.size() - pos < typeLength)
            return Fail(error, "resource type name out of range");
        e.type.assign(reinterpret_cast<const char*>(dir.data() + pos), typeLength);
        pos += typeLength;
        // Resource bytes must lie between the image and the directory.
        if (e.offset < t.imageSize || e.offset > t.directoryOffset ||
            t.directoryOffset - e.offset < e.size)
            return Fail(error, "resource bytes out of range");
        result.entries.push_back(std::move(e));
    }
    // Each resource is one, with bytes of its own: a second entry of the same name would be
    // invisible to lookups yet kept by rewrites, and a write into one of two overlapping
    // resources (a slot being filled) would change the other.
    std::set<std::pair<std::string, uint32_t>> names;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const ResourceEntry& e : result.entries) {
        if (!names.insert({e.type, e.id}).second)
            return Fail(error, "resource listed twice");
        spans.emplace_back(e.offset, e.offset + e.size);
    }
    // After sorting by start, spans overlap only if one starts before the previous one ends:
    // (8,20) then (16,24) fails, while (8,16) then (16,24) only touch and pass.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            return Fail(error, "resources overlap");
    }
    // out is written only on success, so a failed parse leaves the caller's directory as it was.
    out = std::move(result);
    return ResourceTableStatus::Ok;
}

}  // namespace

// Linear scan; ParseDirectory refuses duplicates, so at most one entry matches.
const ResourceEntry* ResourceDirectory::Find(const std::string& type, uint32_t id) const {
    for (const ResourceEntry& e : entries) {
        if (e.id == id && e.type == type)
            return &e;
    }
    return nullptr;
}

ResourceTableStatus ParseResourceTable(std::span<const uint8_t> file, ResourceDirectory& out,
                                       std::string* error) {
    // A file too short to hold a trailer has no table, rather than a damaged one.
    if (file.size() < kResourceTrailerSize)
        return ResourceTableStatus::Absent;
    Trailer t;
    ResourceTableStatus status =
        ParseTrailer(file.data() + file.size() - kResourceTrailerSize, file.size(), t, error);
    if (status != ResourceTableStatus::Ok)
        return status;
    // ParseTrailer proved that offset plus size ends at the trailer, so this subspan stays inside
    // the file.
    return ParseDirectory(file.subspan(t.directoryOffset, t.directorySize), t, out, error);
}

ResourceTableStatus ReadResourceDirectory(const std::filesystem::path& path, ResourceDirectory& out,
                                          std::string* error) {
    // A pipe or a device named here would never end (or never open): only regular files hold a
    // table.
    std::error_code ec;
    // A failed status check is reported as unable to open; an existing path that is not a regular
    // file gets its own message.
    if (!std::filesystem::is_regular_file(path, ec))
        return Fail(error, ec ? "cannot open the file" : "not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(error, "cannot open the file");
    // The size comes from seeking to the end; tellg gives -1 on failure.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0)
        return Fail(error, "cannot read the file size");
    const uint64_t fileSize = uint64_t(end);
    if (fileSize < kResourceTrailerSize)
        return ResourceTableStatus::Absent;
    uint8_t trailerBytes[kResourceTrailerSize];
    in.seekg(std::streamoff(fileSize - kResourceTrailerSize));
    if (!in.read(reinterpret_cast<char*>(trailerBytes), kResourceTrailerSize))
        return Fail(error, "cannot read the resource trailer");
    Trailer t;
    ResourceTableStatus status = ParseTrailer(trailerBytes, fileSize, t, error);
    if (status != ResourceTableStatus::Ok)
        return status;
    // Only the directory is read; resource bytes stay on disk until ResourceFile::Find asks for
    // them.
    std::vector<uint8_t> dir(t.directorySize);
    in.seekg(std::streamoff(t.directoryOffset));
    if (!in.read(reinterpret_cast<char*>(dir.data()), std::streamsize(dir.size())))
        return Fail(error, "cannot read the resource directory");
    return ParseDirectory(dir, t, out, error);
}

std::optional<std::vector<uint8_t>> BuildResourceFile(std::span<const uint8_t> image,
                                                      const std::vector<Resource>& resources,
                                                      std::string* error) {
    auto fail = [error](const std::string& text) -> std::optional<std::vector<uint8_t>> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    std::set<std::pair<std::string, uint32_t>> seen;
    std::vector<uint8_t> out(image.begin(), image.end());
    std::vector<uint8_t> dir;
    // The count comes first, as ParseDirectory reads it.
    Put32(dir, uint32_t(resources.size()));
    for (const Resource& r : resources) {
        if (r.type.empty() || r.type.size() > kMaxResourceTypeLength)
            return fail("resource type name must have 1 to 64 characters");
        if (!seen.insert({r.type, r.id}).second)
            return fail("duplicate resource " + r.type + " " + std::to_string(r.id));
        if (r.data.size() > 0xFFFFFFFFu)
            return fail("resource " + r.type + " too large");
        // Resource bytes start on 8-byte boundaries, as in the system's own executable format,
        // so neighbouring resources are separated by padding.
        out.resize((out.size() + 7) & ~size_t(7), 0);
        Put32(dir, uint32_t(r.type.size()));
        Put32(dir, r.id);
        // The offset is taken after padding: with 13 bytes written so far, (13 + 7) & ~7 gives 16,
        // so the resource starts at 16 and bytes 13 to 15 are zero.
        Put64(dir, out.size());
        Put32(dir, uint32_t(r.data.size()));
        dir.insert(dir.end(), r.type.begin(), r.type.end());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    // The directory follows the last resource with no padding, and the trailer follows the
    // directory, matching ParseTrailer's rule that the directory ends where the trailer starts.
    const uint64_t directoryOffset = out.size();
    out.insert(out.end(), dir.begin(), dir.end());
    // Trailer fields in the order ParseTrailer reads them: magic at 0, imageSize at 8,
    // directoryOffset at 16, directorySize at 24, CRC at 28. imageSize is the unpadded image
    // length, so the first padded offset is never below it.
    out.insert(out.end(), kResourceTrailerMagic, kResourceTrailerMagic + 8);
    Put64(out, image.size());
    Put64(out, directoryOffset);
    Put32(out, uint32_t(dir.size()));
    Put32(out, DirectoryCrc(dir));
    return out;
}

std::unique_ptr<ResourceFile> ResourceFile::Open(const std::filesystem::path& path,
                                                 std::string* error) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ResourceFile> file(new ResourceFile(path));
    // A file without a table opens with an empty directory; Damaged, which also covers read
    // failures, discards the object.
    switch (ReadResourceDirectory(path, file->directory_, error)) {
        case ResourceTableStatus::Ok:
        case ResourceTableStatus::Absent:
            return file;
        case ResourceTableStatus::Damaged:
            break;
    }
    return nullptr;
}

const std::vector<uint8_t>* ResourceFile::Find(const std::string& type, uint32_t id) {
    // directory_ is written only in Open, so it is read without the lock; the lock covers the
    // cache and the file read.
    const ResourceEntry* entry = directory_.Find(type, id);
    if (!entry)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    auto key = std::make_pair(type, id);
    auto found = loaded_.find(key);
    if (found != loaded_.end())
        return found->second.get();
    // Each vector sits on the heap behind a unique_ptr, so returned pointers stay valid while
    // loaded_ grows.
    auto bytes = std::make_unique<std::vector<uint8_t>>(entry->size);
    std::ifstream in(path_, std::ios::binary);
    // A failed open or read is not cached, so a later call tries again.
    if (!in)
        return nullptr;
    in.seekg(std::streamoff(entry->offset));
    if (!in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(bytes->size())))
        return nullptr;
    return loaded_.emplace(key, std::move(bytes)).first->second.get();
}

ResourceFile& OwnResources() {
    // A function-local static is initialized once, even when first calls race.
    static std::unique_ptr<ResourceFile> own = [] {
        // The fallback has an empty path and an empty directory, so its Find returns nullptr
        // without touching any file.
        std::unique_ptr<ResourceFile> file = ResourceFile::Open(OwnExecutableFileForReading());
        // A damaged table reads as no resources at all.
        return file ? std::move(file) : std::unique_ptr<ResourceFile>(new ResourceFile({}));
    }();
    return *own;
}

const std::vector<uint8_t>* FindOwnResource(const std::string& type, uint32_t id) {
    return OwnResources().Find(type, id);
}

}  // namespace plat
