/*
 * Builds byte images of minimal ELF files and of a glibc loader cache. BuildElf writes the ELF
 * header, two program headers, the dynamic entries and then the string table, in that order. The
 * Bytes helper writes each integer at a chosen width and byte order. WriteElf puts the image on
 * disk, and BuildLoaderCache lays out a cache header, fixed-size entries and then their strings.
 */
#include "tests/support/elf_writer.h"

#include <cstring>

#include "tests/support/test_env.h"

namespace testenv {

namespace {

// Collects bytes in big- or little-endian order. Put appends a value of the given width, and PutAt
// overwrites bytes already written, so at + width must not exceed data.size().
class Bytes {
public:
    explicit Bytes(bool big) : big_(big) {}
    void Put(uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = big_ ? (width - 1 - i) * 8 : i * 8;
            // A shift of 64 or more on uint64_t is undefined, so any byte past the eighth is
            // written as zero.
            data.push_back(shift < 64 ? uint8_t(value >> shift) : 0);
        }
    }
    void PutAt(size_t at, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = big_ ? (width - 1 - i) * 8 : i * 8;
            data[at + i] = uint8_t(value >> shift);
        }
    }
    std::vector<uint8_t> data;

private:
    bool big_;
};

// Segments are mapped at file offset + 0x10000, so a reader must turn DT_STRTAB's address back
// into a file offset.
constexpr uint64_t kLoadAddress = 0x10000;

}  // namespace

std::vector<uint8_t> BuildElf(const ElfLayout& layout) {
    const bool wide = layout.is64Bit;
    const size_t word = wide ? 8 : 4;
    const size_t headerSize = wide ? 64 : 52;
    const size_t phentsize = wide ? 56 : 32;

    // The table starts with a NUL byte, so offset 0 names the empty string. add returns the offset
    // of each appended name.
    std::string strings(1, '\0');
    auto add = [&strings](const std::string& text) {
        const size_t at = strings.size();
        strings += text;
        strings += '\0';
        return at;
    };
    std::vector<std::pair<int64_t, uint64_t>> dynamic;
    for (const std::string& name : layout.needed)
        dynamic.push_back({1, add(name)});
    if (layout.rpath)
        dynamic.push_back({15, add(*layout.rpath)});
    if (layout.runpath)
        dynamic.push_back({29, add(*layout.runpath)});
    const size_t dynamicOffset = headerSize + 2 * phentsize;
    // The size counts the three entries still to be added (DT_STRTAB, DT_STRSZ, DT_NULL), each two
    // words. For a 64-bit file with two needed names, dynamic starts at 64 + 2*56 = 176, takes
    // (2+3)*16 = 80 bytes, and the strings start at 256.
    const size_t dynamicSize = (dynamic.size() + 3) * 2 * word;
    const size_t stringsOffset = dynamicOffset + dynamicSize;
    // DT_STRTAB holds an address, not a file offset.
    dynamic.push_back({5, kLoadAddress + stringsOffset});
    dynamic.push_back({10, strings.size()});
    dynamic.push_back({0, 0});
    const size_t fileSize = stringsOffset + strings.size();

    Bytes out(layout.bigEndian);
    // Magic bytes, then class (2 for 64-bit), byte order (2 for big-endian) and version 1; the
    // rest of the identification stays zero.
    const uint8_t ident[16] = {
        0x7f, 'E', 'L', 'F', uint8_t(wide ? 2 : 1), uint8_t(layout.bigEndian ? 2 : 1), 1};
    out.data.assign(ident, ident + 16);
    out.Put(layout.type, 2);
    out.Put(layout.machine, 2);
    out.Put(1, 4);              // version
    out.Put(0, word);           // entry
    out.Put(headerSize, word);  // program headers
    out.Put(0, word);           // no section headers
    out.Put(0, 4);              // flags
    // ELF header size, program header entry size, two program headers, and zero section header
    // size, count and name index.
    out.Put(headerSize, 2);
    out.Put(phentsize, 2);
    out.Put(2, 2);
    out.Put(0, 2);
    out.Put(0, 2);
    out.Put(0, 2);

    // The 64-bit layout puts the flags second and the 32-bit layout puts them after the memory
    // size. Flags 6 mean read and write, and alignment is 8 or 4.
    auto segment = [&](uint32_t type, uint64_t offset, uint64_t size) {
        if (wide) {
            out.Put(type, 4);
            out.Put(6, 4);
            out.Put(offset, 8);
            out.Put(kLoadAddress + offset, 8);
            out.Put(kLoadAddress + offset, 8);
            out.Put(size, 8);
            out.Put(size, 8);
            out.Put(8, 8);
        } else {
            out.Put(type, 4);
            out.Put(offset, 4);
            out.Put(kLoadAddress + offset, 4);
            out.Put(kLoadAddress + offset, 4);
            out.Put(size, 4);
            out.Put(size, 4);
            out.Put(6, 4);
            out.Put(4, 4);
        }
    };
    // PT_LOAD (1) covers the whole file, and PT_DYNAMIC (2) covers the dynamic entries.
    segment(1, 0, fileSize);
    segment(2, dynamicOffset, dynamicSize);
    for (const auto& [tag, value] : dynamic) {
        out.Put(uint64_t(tag), word);
        out.Put(value, word);
    }
    out.data.insert(out.data.end(), strings.begin(), strings.end());
    return out.data;
}

void WriteElf(const std::filesystem::path& path, const ElfLayout& layout) {
    std::filesystem::create_directories(path.parent_path());
    const std::vector<uint8_t> bytes = BuildElf(layout);
    WriteFileBytes(path, bytes.data(), bytes.size());
}

// The header is 48 bytes: the 20-byte magic, the entry count, the string length, a byte order flag
// (2 for little-endian) and zeros. Each entry is 24 bytes: flags, key offset, value offset and
// zero padding. String offsets count from the start of the cache, so the first name lies at 48 +
// 24*n.
std::vector<uint8_t> BuildLoaderCache(const std::vector<CacheEntryLayout>& entries) {
    Bytes out(false);
    const char magic[] = "glibc-ld.so.cache1.1";
    out.data.assign(magic, magic + 20);
    std::string strings;
    const size_t stringsOffset = 48 + entries.size() * 24;
    out.Put(entries.size(), 4);
    out.Put(0, 4);  // string length, set below
    out.Put(2, 1);  // little-endian
    out.Put(0, 3);
    out.Put(0, 4);
    out.Put(0, 8);
    out.Put(0, 4);
    for (const CacheEntryLayout& entry : entries) {
        out.Put(entry.flags, 4);
        out.Put(stringsOffset + strings.size(), 4);
        strings += entry.name + '\0';
        out.Put(stringsOffset + strings.size(), 4);
        strings += entry.path + '\0';
        out.Put(0, 4);
        out.Put(0, 8);
    }
    // The string length is only known after the loop, so it is patched in at byte 24, right after
    // the magic and the entry count.
    out.PutAt(24, strings.size(), 4);
    out.data.insert(out.data.end(), strings.begin(), strings.end());
    return out.data;
}

}  // namespace testenv
