/*
 * Builds RAR 4 archives whose entries are only stored, as bytes in a vector. AppendRarArchiveStart
 * writes the marker and main header, and AppendRarFileHeader writes a file block. That block
 * declares packed and unpacked sizes both equal to the data the caller appends right after it.
 * AppendRarArchiveEnd closes the archive. Each header is sealed by SealHeader once all its fields
 * are written. WriteStoredRar runs these in that order into a local vector, so that a refused
 * entry leaves the caller's output unchanged.
 */
#include "common/archive/rar_writer.h"

#include <algorithm>
#include <limits>

#include "common/archive/little_endian.h"
#include "common/archive/rar_format.h"
#include "common/crc32.h"

namespace {

// Fixed time stamp (1980-01-01 00:00:00, DOS format) so the same input gives the same bytes.
constexpr uint32_t kDosTime = 0x00210000;
constexpr uint8_t kStoreVersion = 20;

// The header CRC is the low half of the CRC-32 of the header after its own two bytes.
void SealHeader(std::vector<uint8_t>& out, size_t headerStart) {
    // Covers everything from the type byte to the current end of the vector. It must therefore run
    // before any entry data is appended, or that data would enter the header CRC.
    const uint32_t crc = Crc32(out.data() + headerStart + 2, out.size() - headerStart - 2);
    out[headerStart] = static_cast<uint8_t>(crc);
    out[headerStart + 1] = static_cast<uint8_t>(crc >> 8);
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool AppendRarFileHeader(const std::string& entryName, uint32_t size, uint32_t crc, bool isFolder,
                         std::vector<uint8_t>& out, std::optional<uint32_t> unixMode) {
    std::string name = entryName;
    // The trailing separator is dropped before the checks, so a folder named only "\\" ends up
    // empty and is refused.
    if (isFolder && !name.empty() && name.back() == '\\')
        name.pop_back();
    // The 16-bit header-size field holds the 32 fixed bytes plus the name, so names are capped at
    // 65535 - 32 = 65503 bytes.
    constexpr size_t kMaxName = std::numeric_limits<uint16_t>::max() - rarfmt::kFileHeaderFixedSize;
    if (name.empty() || name.size() > kMaxName || name.find('\0') != std::string::npos)
        return false;
    if (isFolder && size != 0)
        return false;

    // The long-block flag announces the 32-bit added size after the base header. That field is
    // filled with the packed size, which lets readers skip the data.
    uint16_t flags = rarfmt::kFlagLongBlock;
    if (isFolder)
        flags |= rarfmt::kFileDictionaryMask;
    // Without a zero byte in the name field, a Unicode-flagged name is read as UTF-8.
    if (!IsAscii(name))
        flags |= rarfmt::kFileUnicodeName;

    const size_t start = out.size();
    PutLe16(out, 0);
    out.push_back(rarfmt::kBlockFile);
    PutLe16(out, flags);
    PutLe16(out, static_cast<uint16_t>(rarfmt::kFileHeaderFixedSize + name.size()));
    PutLe32(out, size);  // packed
    PutLe32(out, size);  // unpacked
    out.push_back(unixMode ? rarfmt::kHostUnix : rarfmt::kHostWin32);
    // Folders record CRC 0 whatever the caller passed.
    PutLe32(out, isFolder ? 0 : crc);
    PutLe32(out, kDosTime);
    out.push_back(kStoreVersion);
    out.push_back(rarfmt::kMethodStore);
    PutLe16(out, static_cast<uint16_t>(name.size()));
    // A Unix mode is written as the attributes themselves. Without one, only the DOS directory or
    // archive bit is set.
    if (unixMode)
        PutLe32(out, *unixMode);
    else
        PutLe32(out, isFolder ? rarfmt::kAttrDirectory : rarfmt::kAttrArchive);
    out.insert(out.end(), name.begin(), name.end());
    SealHeader(out, start);
    return true;
}

void AppendRarArchiveStart(std::vector<uint8_t>& out) {
    out.insert(out.end(), std::begin(rarfmt::kMarker), std::end(rarfmt::kMarker));
    const size_t mainStart = out.size();
    PutLe16(out, 0);
    out.push_back(rarfmt::kBlockMain);
    PutLe16(out, 0);
    // 13 bytes: the 7-byte base header, then 2 and 4 reserved bytes. No flags are set.
    PutLe16(out, static_cast<uint16_t>(rarfmt::kMainHeaderSize));
    PutLe16(out, 0);  // reserved
    PutLe32(out, 0);  // reserved
    SealHeader(out, mainStart);
}

void AppendRarArchiveEnd(std::vector<uint8_t>& out) {
    const size_t endStart = out.size();
    PutLe16(out, 0);
    out.push_back(rarfmt::kBlockEnd);
    PutLe16(out, 0x4000);
    // The end block is a bare 7-byte base header.
    PutLe16(out, static_cast<uint16_t>(rarfmt::kBaseHeaderSize));
    SealHeader(out, endStart);
}

bool WriteStoredRar(const std::vector<RarWriterEntry>& entries, std::vector<uint8_t>& out) {
    std::vector<uint8_t> archive;
    AppendRarArchiveStart(archive);
    for (const RarWriterEntry& entry : entries) {
        // Checked here because the size is narrowed to 32 bits before AppendRarFileHeader sees it.
        if ((entry.isFolder && !entry.bytes.empty()) ||
            entry.bytes.size() > std::numeric_limits<uint32_t>::max())
            return false;
        const auto size = static_cast<uint32_t>(entry.bytes.size());
        const uint32_t crc = entry.isFolder ? 0 : Crc32(entry.bytes.data(), entry.bytes.size());
        if (!AppendRarFileHeader(entry.name, size, crc, entry.isFolder, archive))
            return false;
        archive.insert(archive.end(), entry.bytes.begin(), entry.bytes.end());
    }
    AppendRarArchiveEnd(archive);
    out.insert(out.end(), archive.begin(), archive.end());
    return true;
}
