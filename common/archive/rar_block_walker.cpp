/*
 * Walks a RAR 1.5-4.x archive block by block through a single reader callback, so the same code
 * serves bytes in memory and bytes read piece by piece. Start resets the walker, finds the marker
 * and checks the main header. It then makes one full pass with Next to count file entries and note
 * the first link, and rewinds, so any damage is reported before extraction begins. Each Next reads
 * a block's fixed part, learns the header size, rereads the whole header into header_, checks its
 * sizes and CRC, and moves position_ past the header and data.
 */
#include "common/archive/rar_block_walker.h"

#include <algorithm>
#include <cstring>

#include "common/archive/entry_mode.h"
#include "common/archive/rar_format.h"
#include "common/archive/rar_names.h"
#include "common/crc32.h"

namespace {

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The stored CRC is the first two bytes, so the sum covers bytes 2 through headSize and only its
// low 16 bits are compared. Each caller checks headSize against a minimum header size before
// calling.
bool HeaderCrcMatches(const uint8_t* header, size_t headSize) {
    return (Crc32(header + 2, headSize - 2) & 0xFFFF) == Get16(header);
}

// Blocks whose header CRC covers exactly the header, in every format version. The end block is
// one of them: without its check, a single damaged type byte ends the archive early and the
// entries after it vanish without an error.
bool HasCheckedHeader(uint8_t type) {
    return type == rarfmt::kBlockMain || type == rarfmt::kBlockFile ||
           type == rarfmt::kBlockService || type == rarfmt::kBlockEnd;
}

}  // namespace

// The folder value fills every bit of the dictionary field, so all mask bits must be set; a single
// set bit is only a dictionary size.
bool RarEntryHeader::IsFolder() const {
    return (flags & rarfmt::kFileDictionaryMask) == rarfmt::kFileDictionaryMask;
}
bool RarEntryHeader::IsEncrypted() const {
    return (flags & rarfmt::kFileEncrypted) != 0;
}
bool RarEntryHeader::IsStored() const {
    return method == rarfmt::kMethodStore;
}
bool RarEntryHeader::IsSplit() const {
    return (flags & (rarfmt::kFileSplitBefore | rarfmt::kFileSplitAfter)) != 0;
}

bool CRarBlockWalker::IsSolid() const {
    return (mainFlags_ & rarfmt::kMainSolid) != 0;
}
bool CRarBlockWalker::IsVolume() const {
    return (mainFlags_ & rarfmt::kMainVolume) != 0;
}

// Records the error and returns false so callers can write `return Fail(...)`; Next calls it and
// then returns Step::kFailed itself.
bool CRarBlockWalker::Fail(RarError error, std::string text) {
    error_ = error;
    errorText_ = std::move(text);
    return false;
}

// The copying reader does no bounds checks of its own; FindMarker, ReadMainHeader and Next each
// check offset and size against size_ before reading.
bool CRarBlockWalker::Start(const uint8_t* data, size_t size) {
    return Start(
        [data](size_t offset, uint8_t* out, size_t count) {
            std::memcpy(out, data + offset, count);
            return true;
        },
        size);
}

// header_ is resized to exactly `size`, so it holds only the latest read, and pointers taken from
// an earlier read are invalid afterwards. A zero-size read never calls the reader.
bool CRarBlockWalker::ReadHeader(size_t offset, size_t size) {
    header_.resize(size);
    return size == 0 || read_(offset, header_.data(), size);
}

bool CRarBlockWalker::Start(ReadAt read, size_t size) {
    read_ = std::move(read);
    size_ = size;
    entryCount_ = 0;
    firstLinkName_.clear();
    mainFlags_ = 0;
    error_ = RarError::kNone;
    errorText_.clear();
    if (!FindMarker() || !ReadMainHeader())
        return false;

    RarEntryHeader entry;
    Step step;
    // Only file blocks are counted, because Next skips every other kind.
    while ((step = Next(entry)) == Step::kEntry) {
        if (firstLinkName_.empty() && entrymode::IsRarLink(entry.hostOs, entry.attributes))
            firstLinkName_ = entry.name;
        ++entryCount_;
    }
    if (step == Step::kFailed)
        return false;
    // The counting pass left position_ at the end; extraction must restart at the first block.
    Rewind();
    return true;
}

bool CRarBlockWalker::FindMarker() {
    // The marker's first six bytes are shared with the newer format, whose seventh byte is 1.
    const size_t window = std::min(size_, rarfmt::kMarkerSize + rarfmt::kMarkerSearchSpan);
    if (!ReadHeader(0, window))
        return Fail(RarError::kDamaged, "the archive cannot be read");
    const uint8_t* begin = header_.data();
    const uint8_t* end = begin + window;
    const uint8_t* at = begin;
    // A match whose next byte is neither 0 nor 1 is not a marker, so the search resumes one byte
    // further on until fewer than kMarkerSize bytes remain.
    while (static_cast<size_t>(end - at) >= rarfmt::kMarkerSize) {
        at = std::search(at, end, rarfmt::kMarker, rarfmt::kMarker + rarfmt::kMarkerSize - 1);
        // std::search returns `end` when there is no match, so this one check covers both no match
        // and a match too close to the end to carry its last byte.
        if (static_cast<size_t>(end - at) < rarfmt::kMarkerSize)
            break;
        if (at[6] == 0x00) {
            markerOffset_ = static_cast<size_t>(at - begin);
            return true;
        }
        if (at[6] == 0x01)
            return Fail(RarError::kNewerFormat, "newer RAR format (RAR5) is not supported");
        ++at;
    }
    return Fail(RarError::kNoMarker, "no RAR marker found");
}

bool CRarBlockWalker::ReadMainHeader() {
    const size_t start = markerOffset_ + rarfmt::kMarkerSize;
    // This cannot wrap: FindMarker accepts only a marker whose kMarkerSize bytes all lie inside
    // the window, so start is at most size_.
    if (size_ - start < rarfmt::kMainHeaderSize) {
        return Fail(RarError::kDamaged, "main archive header is missing or truncated");
    }
    if (!ReadHeader(start, rarfmt::kMainHeaderSize))
        return Fail(RarError::kDamaged, "the archive cannot be read");
    // Only the fixed part is read first, to learn the declared header size at offset 5. The whole
    // header is reread before the CRC check.
    const uint16_t headSize = Get16(header_.data() + 5);
    if (header_[2] != rarfmt::kBlockMain || headSize < rarfmt::kMainHeaderSize ||
        headSize > size_ - start) {
        return Fail(RarError::kDamaged, "main archive header is missing or damaged");
    }
    if (!ReadHeader(start, headSize))
        return Fail(RarError::kDamaged, "the archive cannot be read");
    const uint8_t* header = header_.data();
    if (!HeaderCrcMatches(header, headSize)) {
        return Fail(RarError::kDamaged, "main archive header fails its CRC check");
    }
    mainFlags_ = Get16(header + 3);
    if (mainFlags_ & rarfmt::kMainEncryptedHeaders) {
        return Fail(RarError::kEncrypted, "archive headers are encrypted");
    }
    // Blocks start right after the main header, and Rewind returns here.
    firstBlock_ = start + headSize;
    position_ = firstBlock_;
    return true;
}

CRarBlockWalker::Step CRarBlockWalker::Next(RarEntryHeader& entry) {
    for (;;) {
        // Ending exactly at the end of the data is a clean end; any leftover bytes must form a
        // whole block.
        if (position_ == size_)
            return Step::kEnd;
        const size_t left = size_ - position_;
        if (left < rarfmt::kBaseHeaderSize) {
            Fail(RarError::kDamaged,
                 "truncated block header at offset " + std::to_string(position_));
            return Step::kFailed;
        }
        if (!ReadHeader(position_, rarfmt::kBaseHeaderSize)) {
            Fail(RarError::kDamaged, "the archive cannot be read");
            return Step::kFailed;
        }
        const uint8_t type = header_[2];
        const uint16_t flags = Get16(header_.data() + 3);
        const uint16_t headSize = Get16(header_.data() + 5);
        // The header must cover its own base part and fit in what is left. That also keeps `left -
        // headSize` below from wrapping.
        if (headSize < rarfmt::kBaseHeaderSize || headSize > left) {
            Fail(RarError::kDamaged, "damaged block header at offset " + std::to_string(position_));
            return Step::kFailed;
        }
        if (!ReadHeader(position_, headSize)) {
            Fail(RarError::kDamaged, "the archive cannot be read");
            return Step::kFailed;
        }
        const uint8_t* header = header_.data();
        if (HasCheckedHeader(type) && !HeaderCrcMatches(header, headSize)) {
            Fail(RarError::kDamaged,
                 "block header fails its CRC check at offset " + std::to_string(position_));
            return Step::kFailed;
        }
        // position_ is not advanced, so later calls keep returning kEnd.
        if (type == rarfmt::kBlockEnd)
            return Step::kEnd;

        // File and service blocks always carry a 32-bit data size at offset 7; other blocks carry
        // one only with the long-block flag.
        const bool hasSizes = type == rarfmt::kBlockFile || type == rarfmt::kBlockService ||
                              (flags & rarfmt::kFlagLongBlock);
        const size_t needed =
            (type == rarfmt::kBlockFile || type == rarfmt::kBlockService)
                ? rarfmt::kFileHeaderFixedSize
                : (hasSizes ? rarfmt::kBaseHeaderSize + 4 : rarfmt::kBaseHeaderSize);
        if (headSize < needed) {
            Fail(RarError::kDamaged,
                 "block header too short at offset " + std::to_string(position_));
            return Step::kFailed;
        }
        uint64_t dataSize = hasSizes ? Get32(header + 7) : 0;
        // The name follows the fixed fields, and eight bytes further on when the large flag adds
        // high size words.
        size_t fieldEnd = rarfmt::kFileHeaderFixedSize;
        if ((type == rarfmt::kBlockFile || type == rarfmt::kBlockService) &&
            (flags & rarfmt::kFileLarge)) {
            if (headSize < fieldEnd + 8) {
                Fail(RarError::kDamaged,
                     "block header too short at offset " + std::to_string(position_));
                return Step::kFailed;
            }
            dataSize |= static_cast<uint64_t>(Get32(header + fieldEnd)) << 32;
            fieldEnd += 8;
        }
        // Example: 100 bytes left and a 32-byte header leave 68, so a declared data size of 80 is
        // damage.
        if (dataSize > left - headSize) {
            Fail(RarError::kDamaged, "block data runs past the end of the archive at offset " +
                                         std::to_string(position_));
            return Step::kFailed;
        }
        const size_t blockStart = position_;
        // Advanced before the entry is returned, so the next call starts at the next block
        // whatever the caller does. The sum cannot pass size_ after the checks above.
        position_ += headSize + static_cast<size_t>(dataSize);
        if (type != rarfmt::kBlockFile)
            continue;

        entry = RarEntryHeader{};
        entry.headerOffset = blockStart;
        entry.dataOffset = blockStart + headSize;
        entry.packedSize = dataSize;
        entry.unpackedSize = Get32(header + 11);
        if (flags & rarfmt::kFileLarge) {
            entry.unpackedSize |= static_cast<uint64_t>(Get32(header + 36)) << 32;
        }
        entry.flags = flags;
        entry.hostOs = header[15];
        entry.crc = Get32(header + 16);
        entry.unpackVersion = header[24];
        entry.method = header[25];
        const uint16_t nameSize = Get16(header + 26);
        entry.attributes = Get32(header + 28);
        // fieldEnd never exceeds headSize here: the length checks above required headSize to cover
        // the fixed part plus any high size words.
        if (nameSize > headSize - fieldEnd) {
            Fail(RarError::kDamaged,
                 "file name runs past its block header at offset " + std::to_string(blockStart));
            return Step::kFailed;
        }
        const uint8_t* name = header + fieldEnd;
        entry.name = (flags & rarfmt::kFileUnicodeName) ? RarUnicodeNameToUtf8(name, nameSize)
                                                        : RarOemNameToUtf8(name, nameSize);
        // An empty name is how the readers signal the end of the archive: an entry without one
        // would end it early and hide the entries after it behind a good result.
        if (entry.name.empty()) {
            Fail(RarError::kDamaged,
                 "file entry without a name at offset " + std::to_string(blockStart));
            return Step::kFailed;
        }
        // The name was checked as non-empty before the separator is added, so a folder is never
        // just "\\".
        if (entry.IsFolder())
            entry.name += '\\';
        return Step::kEntry;
    }
}
