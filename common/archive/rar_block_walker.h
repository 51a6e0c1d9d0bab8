#pragma once
// Walks the blocks of a RAR 1.5-4.x archive, held in memory or read in pieces: finds the marker
// (also behind a self-extracting module), checks the main header, and yields one header per file
// block. Every size a header declares is checked against the bytes really present before anything
// uses it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class RarError {
    kNone,
    kNotOpen,
    kNoMarker,
    kNewerFormat,
    kEncrypted,
    kMultiVolume,
    kDamaged,
    kTooLarge,
    kDecodeFailed,
    kCrcMismatch,
    kAborted,  // the receiver of an entry's bytes refused them
};

// Refusals are archives that are well formed but use something this reader does not support.
inline bool IsRarRefusal(RarError error) {
    return error == RarError::kNewerFormat || error == RarError::kEncrypted ||
           error == RarError::kMultiVolume;
}

struct RarEntryHeader {
    size_t headerOffset = 0;  // from the start of the data given to the walker
    size_t dataOffset = 0;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint16_t flags = 0;
    uint8_t hostOs = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint32_t crc = 0;
    uint32_t attributes = 0;
    std::string name;  // UTF-8; a folder carries a trailing "\\"

    bool IsFolder() const;
    bool IsEncrypted() const;
    bool IsStored() const;
    // Data split across volumes: continued from a previous one or continued in the next one.
    bool IsSplit() const;
};

class CRarBlockWalker {
public:
    enum class Step { kEntry, kEnd, kFailed };

    // Copies `size` bytes from `offset` of the archive; false when they cannot be read.
    using ReadAt = std::function<bool(size_t offset, uint8_t* out, size_t size)>;

    // Finds the marker, checks the main header and counts the file blocks.
    bool Start(const uint8_t* data, size_t size);
    // The same for an archive of `size` bytes that is only read through `read`, one header at a
    // time, so that it need not be held in memory.
    bool Start(ReadAt read, size_t size);
    // Back in front of the first block after the main header.
    void Rewind() { position_ = firstBlock_; }
    // Steps to the next file block, skipping every other kind of block. The archive ends at the
    // end-of-archive block or exactly at the end of the data; a partial block is damage.
    Step Next(RarEntryHeader& entry);

    int32_t EntryCount() const { return entryCount_; }
    // The name of the first entry recorded as a symbolic link, empty when there is none.
    const std::string& FirstLinkName() const { return firstLinkName_; }
    size_t MarkerOffset() const { return markerOffset_; }
    bool IsSolid() const;
    bool IsVolume() const;
    RarError Error() const { return error_; }
    const std::string& ErrorText() const { return errorText_; }

private:
    bool Fail(RarError error, std::string text);
    bool FindMarker();
    bool ReadMainHeader();
    // The block header at `offset` into header_: its base part, then `size` bytes in all.
    bool ReadHeader(size_t offset, size_t size);

    ReadAt read_;
    std::vector<uint8_t> header_;
    size_t size_ = 0;
    size_t markerOffset_ = 0;
    size_t firstBlock_ = 0;
    size_t position_ = 0;
    uint16_t mainFlags_ = 0;
    int32_t entryCount_ = 0;
    std::string firstLinkName_;
    RarError error_ = RarError::kNone;
    std::string errorText_;
};
