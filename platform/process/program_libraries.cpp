/*
 * Reads the dynamic-loading facts of an ELF program or library (class, byte order, machine, needed
 * library names, RPATH, RUNPATH and the flag that forbids default folders) from any ByteSource,
 * and parses the loader's cache into name and path entries. ReadElfLibraryInfo checks the
 * identification bytes and then reads the header through a FieldReader in the file's own byte
 * order. It keeps the loaded segments and the first dynamic segment from the program headers,
 * walks the dynamic entries, and finds the string table's file offset through the loaded segments
 * before reading any text. Counts, sizes and total text lengths are capped, so a small malformed
 * file cannot make the reader demand large reads or large amounts of memory.
 */
#include <cstring>

#include "platform/process/program_libraries.h"

namespace plat {

namespace {

// Values defined by the ELF standard: segment types, dynamic tags, the no-default-library bit of
// the DT_FLAGS_1 value, and the file types for executables and shared objects.
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtDynamic = 2;
constexpr int64_t kDtNull = 0;
constexpr int64_t kDtNeeded = 1;
constexpr int64_t kDtStrtab = 5;
constexpr int64_t kDtStrsz = 10;
constexpr int64_t kDtRpath = 15;
constexpr int64_t kDtRunpath = 29;
constexpr int64_t kDtFlags1 = 0x6ffffffb;
constexpr uint64_t kDf1NoDefLib = 0x800;
constexpr uint16_t kEtExec = 2;
constexpr uint16_t kEtDyn = 3;

// Real programs stay far below these; a file beyond them is not one the loader would take either.
constexpr uint16_t kMaxProgramHeaders = 4096;
// With 16-byte entries in a 64-bit file, this allows at most 65536 dynamic entries.
constexpr uint64_t kMaxDynamicBytes = 1 << 20;
constexpr size_t kMaxNeeded = 4096;
constexpr size_t kMaxString = 4096;
// All names and folder lists of one file together. Every needed entry may name the same long
// text: without this, a small file would hold kMaxNeeded * kMaxString bytes, and the walk keeps
// hundreds of files' lists at once.
constexpr size_t kMaxTextBytes = 64u << 10;

// Holds a reference to the source, so the source must outlive the reader.
class FieldReader {
public:
    FieldReader(const ByteSource& source, bool bigEndian) : source_(source), big_(bigEndian) {}

    // Assembles the value most significant byte first. For the bytes 01 02 at width 2, big-endian
    // gives 0x0102; little-endian takes index 1 and then index 0, giving 0x0201. On failure the
    // value is left untouched.
    bool Unsigned(uint64_t offset, size_t width, uint64_t& value) const {
        uint8_t bytes[8];
        if (width > sizeof bytes || !source_.Read(offset, width, bytes))
            return false;
        value = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t at = big_ ? i : width - 1 - i;
            value = (value << 8) | bytes[at];
        }
        return true;
    }

    // A NUL-terminated text inside [tableOffset, tableOffset + tableSize).
    bool Text(uint64_t tableOffset, uint64_t tableSize, uint64_t index, std::string& text) const {
        if (index >= tableSize)
            return false;
        const uint64_t available = tableSize - index;
        // The read window is capped at kMaxString bytes, and a window without a NUL fails, so the
        // longest accepted text is 4095 bytes. For a tableSize of 10 and an index of 7, only 3
        // bytes are read.
        const size_t length = size_t(available < kMaxString ? available : kMaxString);
        std::string bytes(length, '\0');
        if (!source_.Read(tableOffset + index, length, bytes.data()))
            return false;
        const size_t end = bytes.find('\0');
        if (end == std::string::npos)
            return false;
        text = bytes.substr(0, end);
        return true;
    }

private:
    const ByteSource& source_;
    bool big_;
};

// The memory size of the segment is not read; only its part held in the file is used.
struct Segment {
    uint64_t offset;
    uint64_t address;
    uint64_t fileSize;
};

// Reads from a caller-owned buffer, which must outlive the source.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, size_t length, void* out) const override {
        // Comparing the offset first keeps size_ - offset from wrapping. A zero-length read at
        // offset == size succeeds.
        if (offset > size_ || length > size_ - offset)
            return false;
        if (length)
            std::memcpy(out, data_ + offset, length);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Only Malformed results carry a message; on Ok or NotElf the error string is left as the caller
// passed it.
ElfReadResult Fail(std::string& error, const char* why) {
    error = why;
    return ElfReadResult::Malformed;
}

}  // namespace

ElfReadResult ReadElfLibraryInfo(const ByteSource& source, ElfLibraryInfo& info,
                                 std::string& error) {
    // Reset first, so an early return leaves only the fields read up to that point.
    info = ElfLibraryInfo();
    uint8_t ident[16];
    if (source.Size() < sizeof ident || !source.Read(0, sizeof ident, ident) ||
        std::memcmp(ident,
                    "\x7f"
                    "ELF",
                    4) != 0) {
        return ElfReadResult::NotElf;
    }
    if (ident[4] != 1 && ident[4] != 2)
        return Fail(error, "unknown ELF class");
    if (ident[5] != 1 && ident[5] != 2)
        return Fail(error, "unknown ELF byte order");
    info.is64Bit = ident[4] == 2;
    info.bigEndian = ident[5] == 2;
    const FieldReader field(source, info.bigEndian);
    const bool wide = info.is64Bit;
    const size_t word = wide ? 8 : 4;

    uint64_t type = 0, machine = 0, phoff = 0, phentsize = 0, phnum = 0;
    // Standard header offsets: e_type at 16 and e_machine at 18. e_phoff sits at 32 or 28,
    // e_phentsize at 54 or 42, and e_phnum at 56 or 44, for 64-bit and 32-bit files.
    if (!field.Unsigned(16, 2, type) || !field.Unsigned(18, 2, machine) ||
        !field.Unsigned(wide ? 32 : 28, word, phoff) ||
        !field.Unsigned(wide ? 54 : 42, 2, phentsize) ||
        !field.Unsigned(wide ? 56 : 44, 2, phnum)) {
        return Fail(error, "the ELF header is cut short");
    }
    info.machine = uint16_t(machine);
    if (type != kEtExec && type != kEtDyn)
        return Fail(error, "the ELF file is neither a program nor a library");
    // A file without program headers counts as a valid file that is not dynamic.
    if (phnum == 0)
        return ElfReadResult::Ok;
    // The entry fields below are read at fixed positions, so only the standard entry size is
    // accepted.
    if (phentsize != (wide ? 56u : 32u))
        return Fail(error, "the program headers have an unknown size");
    if (phnum > kMaxProgramHeaders)
        return Fail(error, "too many program headers");

    std::vector<Segment> loads;
    bool haveDynamic = false;
    Segment dynamic{};
    for (uint64_t i = 0; i < phnum; ++i) {
        // phnum is at most 4096 and phentsize is 56 or 32, so only a phoff near the top of the
        // range can wrap, and that case is caught here. Reads past the file end fail inside the
        // source.
        const uint64_t at = phoff + i * phentsize;
        if (at < phoff)
            return Fail(error, "the program headers lie outside the file");
        uint64_t ptype = 0;
        Segment segment{};
        // The 64-bit layout places the flags field right after the type, which moves the file
        // offset to +8. The 32-bit layout has the offset at +4, the address at +8 and the file
        // size at +16.
        const bool read =
            wide ? field.Unsigned(at, 4, ptype) && field.Unsigned(at + 8, 8, segment.offset) &&
                       field.Unsigned(at + 16, 8, segment.address) &&
                       field.Unsigned(at + 32, 8, segment.fileSize)
                 : field.Unsigned(at, 4, ptype) && field.Unsigned(at + 4, 4, segment.offset) &&
                       field.Unsigned(at + 8, 4, segment.address) &&
                       field.Unsigned(at + 16, 4, segment.fileSize);
        if (!read)
            return Fail(error, "the program headers lie outside the file");
        // Only the first dynamic segment counts; any later one is ignored.
        if (ptype == kPtLoad)
            loads.push_back(segment);
        else if (ptype == kPtDynamic && !haveDynamic) {
            haveDynamic = true;
            dynamic = segment;
        }
    }
    if (!haveDynamic)
        return ElfReadResult::Ok;
    info.dynamic = true;
    if (dynamic.fileSize > kMaxDynamicBytes)
        return Fail(error, "the dynamic section is too large");
    // Written as a subtraction so that offset plus size cannot overflow.
    if (dynamic.offset > source.Size() || dynamic.fileSize > source.Size() - dynamic.offset)
        return Fail(error, "the dynamic section lies outside the file");

    const uint64_t entrySize = 2 * word;
    std::vector<uint64_t> neededAt;
    uint64_t rpathAt = 0, runpathAt = 0, strtab = 0, strsz = 0;
    bool haveRpath = false, haveRunpath = false, haveStrtab = false, haveStrsz = false;
    // The loop stops at any entry that would cross the segment's end. A 64-bit segment of 40 bytes
    // yields two entries and skips its last 8 bytes.
    for (uint64_t at = dynamic.offset; at + entrySize <= dynamic.offset + dynamic.fileSize;
         at += entrySize) {
        uint64_t tag = 0, value = 0;
        if (!field.Unsigned(at, word, tag) || !field.Unsigned(at + word, word, value))
            return Fail(error, "the dynamic section lies outside the file");
        // Tags are signed; a 32-bit file stores them in 32 bits.
        const int64_t signedTag = wide ? int64_t(tag) : int64_t(int32_t(uint32_t(tag)));
        // Entries after the terminating one are never read.
        if (signedTag == kDtNull)
            break;
        switch (signedTag) {
            case kDtNeeded:
                // Needed names are kept as string-table indexes, because the table's tags may come
                // later in the list.
                if (neededAt.size() >= kMaxNeeded)
                    return Fail(error, "too many needed libraries");
                neededAt.push_back(value);
                break;
            case kDtStrtab:
                strtab = value;
                haveStrtab = true;
                break;
            case kDtStrsz:
                strsz = value;
                haveStrsz = true;
                break;
            case kDtRpath:
                rpathAt = value;
                haveRpath = true;
                break;
            case kDtRunpath:
                runpathAt = value;
                haveRunpath = true;
                break;
            case kDtFlags1:
                // If a tag repeats, the last value wins; here and for the other tags, earlier
                // values are overwritten.
                info.noDefaultFolders = (value & kDf1NoDefLib) != 0;
                break;
            default:
                break;
        }
    }
    // Without names or folder lists, no string table is needed, and its absence is not an error.
    if (neededAt.empty() && !haveRpath && !haveRunpath)
        return ElfReadResult::Ok;
    if (!haveStrtab || !haveStrsz)
        return Fail(error, "the dynamic section has no string table");

    // The string table is named by its address once loaded: the loaded segment holding it says
    // where it is in the file.
    uint64_t tableOffset = 0;
    bool mapped = false;
    for (const Segment& load : loads) {
        // The first segment whose file part holds the address wins. A segment at address 0x400000
        // with file offset 0 and size 0x1000 maps a strtab of 0x400200 to offset 0x200 with 0xE00
        // bytes of room, and strsz is cut to that room.
        if (strtab >= load.address && strtab - load.address < load.fileSize) {
            tableOffset = load.offset + (strtab - load.address);
            const uint64_t room = load.fileSize - (strtab - load.address);
            if (strsz > room)
                strsz = room;
            mapped = true;
            break;
        }
    }
    if (!mapped)
        return Fail(error, "the string table lies outside the loaded segments");
    if (tableOffset > source.Size())
        return Fail(error, "the string table lies outside the file");
    // Cut at the file's end, so that text reads near the end still succeed.
    if (strsz > source.Size() - tableOffset)
        strsz = source.Size() - tableOffset;

    size_t textBytes = 0;
    for (uint64_t index : neededAt) {
        std::string name;
        // An empty needed name is rejected, while RPATH and RUNPATH may be empty.
        if (!field.Text(tableOffset, strsz, index, name) || name.empty())
            return Fail(error, "a needed library's name lies outside the string table");
        textBytes += name.size();
        if (textBytes > kMaxTextBytes)
            return Fail(error, "the needed libraries' names are too long together");
        info.needed.push_back(std::move(name));
    }
    if (haveRpath && !field.Text(tableOffset, strsz, rpathAt, info.rpath))
        return Fail(error, "the RPATH lies outside the string table");
    if (haveRunpath && !field.Text(tableOffset, strsz, runpathAt, info.runpath))
        return Fail(error, "the RUNPATH lies outside the string table");
    // The total cap counts the folder lists along with the names already summed.
    if (textBytes + info.rpath.size() + info.runpath.size() > kMaxTextBytes)
        return Fail(error, "the library names and folder lists are too long together");
    return ElfReadResult::Ok;
}

ElfReadResult ReadElfLibraryInfo(const uint8_t* data, size_t size, ElfLibraryInfo& info,
                                 std::string& error) {
    const MemorySource source(data, size);
    return ReadElfLibraryInfo(source, info, error);
}

namespace {

// Entries in the current layout are 24 bytes long, with flags, name offset and path offset at 0, 4
// and 8. Entries in the older layout are 12 bytes long.
constexpr char kOldCacheMagic[] = "ld.so-1.7.0";
constexpr char kNewCacheMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kNewHeaderSize = 48;
constexpr size_t kNewEntrySize = 24;
constexpr size_t kOldEntrySize = 12;
// A library name or path longer than a path may be is no entry the loader could use.
constexpr size_t kMaxCacheText = 4096;
// All entries' texts together: entries may share one text, so a small file could otherwise stand
// for gigabytes of copies. Real caches hold well under a megabyte.
constexpr size_t kMaxCacheTextBytes = 16u << 20;

// Reads 4 bytes at at; the caller must have checked that they lie inside the buffer.
uint32_t Word(const uint8_t* at, bool big) {
    return big ? (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3]
               : (uint32_t(at[3]) << 24) | (uint32_t(at[2]) << 16) | (uint32_t(at[1]) << 8) | at[0];
}

// Offsets are taken from the start of the current layout, not from the file start. The window
// holds kMaxCacheText + 1 bytes, so a 4096-byte text with its NUL fits and anything longer fails.
bool CacheText(const uint8_t* base, size_t size, uint32_t offset, std::string& text) {
    if (offset >= size)
        return false;
    const size_t room = size - offset < kMaxCacheText + 1 ? size - offset : kMaxCacheText + 1;
    const void* end = std::memchr(base + offset, '\0', room);
    if (!end)
        return false;
    text.assign(reinterpret_cast<const char*>(base + offset),
                static_cast<const uint8_t*>(end) - (base + offset));
    return true;
}

}  // namespace

bool ParseLoaderCache(const uint8_t* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& error) {
    entries.clear();
    size_t start = 0;
    // An older layout may come first; the current one follows it, aligned to 8 bytes.
    if (size >= 16 && std::memcmp(data, kOldCacheMagic, sizeof kOldCacheMagic - 1) == 0) {
        // The older layout's count is always read as little-endian. A count of 2 gives after = 40
        // and start = 40, while a count of 3 gives after = 52, which is rounded up to 56.
        const uint64_t oldCount = Word(data + 12, false);
        const uint64_t after = 16 + oldCount * kOldEntrySize;
        start = size_t((after + 7) & ~uint64_t(7));
        if (after > size || start > size) {
            error = "the loader cache is cut short";
            return false;
        }
    }
    const uint8_t* base = data + start;
    const size_t available = size - start;
    if (available < kNewHeaderSize ||
        std::memcmp(base, kNewCacheMagic, sizeof kNewCacheMagic - 1) != 0) {
        error = "not a loader cache of the known format";
        return false;
    }
    // The value 1 is rejected and 3 means big-endian; any other value is read as little-endian.
    const uint8_t order = base[28];
    if (order == 1) {
        error = "the loader cache's byte order is invalid";
        return false;
    }
    const bool big = order == 3;
    const uint64_t count = Word(base + 20, big);
    // Dividing instead of multiplying avoids overflow, and the check ensures that every entry's 24
    // bytes lie inside the buffer.
    if (count > (available - kNewHeaderSize) / kNewEntrySize) {
        error = "the loader cache's entries lie outside it";
        return false;
    }
    entries.reserve(size_t(count));
    size_t textBytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = base + kNewHeaderSize + i * kNewEntrySize;
        LoaderCacheEntry out;
        out.flags = Word(entry, big);
        if (!CacheText(base, available, Word(entry + 4, big), out.name) ||
            !CacheText(base, available, Word(entry + 8, big), out.path)) {
            error = "a loader cache entry's text lies outside it or is too long";
            // Cleared on failure so the caller never sees a partial list.
            entries.clear();
            return false;
        }
        textBytes += out.name.size() + out.path.size();
        if (textBytes > kMaxCacheTextBytes) {
            error = "the loader cache's texts are too long together";
            entries.clear();
            return false;
        }
        entries.push_back(std::move(out));
    }
    return true;
}

}  // namespace plat
