#pragma once
// Reader of RAR 1.5-4.x archives held in a stream: a sequence of named entries, each unpacked
// whole into memory or handed on in pieces, and checked against its CRC-32. Steps only forward
// (solid archives need it). A stream that reads a file is read in pieces, never held whole.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/archive/byte_sink.h"
#include "common/archive/entry_mode.h"
#include "common/archive/rar_block_walker.h"
#include "common/archive/read_stream.h"
#include "common/buffer.h"

class CRarDecoder;

class CRarFile {
public:
    // Largest entry unpacked into memory; a header declaring more is refused before any
    // allocation.
    static constexpr uint64_t kMaxEntrySize = 0x40000000;

    CRarFile();
    ~CRarFile();
    CRarFile(const CRarFile&) = delete;
    CRarFile& operator=(const CRarFile&) = delete;

    // Takes ownership of the stream (also when it fails) and positions before the first entry.
    bool Open(ISimpleReadStream* stream);
    int32_t GetEntryCount() const { return entryCount_; }
    // The first entry recorded as a symbolic link (its data is the link's target), or empty.
    const std::string& GetFirstLinkName() const { return walker_.FirstLinkName(); }
    // Steps to the next entry and unpacks it; at the end true with an empty name. After a false
    // step the reader should only be closed.
    bool ExtractNext();
    // The same, handing the entry's bytes to `sink` in pieces instead of keeping them: no entry
    // size limit, and memory does not grow with the entry. The CRC is checked at the end, so a
    // damaged entry fails after the sink has seen its bytes: the sink's owner must not keep them
    // before a success. The current data stays empty.
    bool ExtractNextTo(const ByteSink& sink);
    // The current entry's size and CRC-32 as its header declares them (0 for folders).
    uint64_t GetCurrentSize() const { return currentSize_; }
    uint32_t GetCurrentCrc() const { return currentCrc_; }
    // Permission bits for the installed file (entrymode::FromRar); 0644 for folders.
    uint32_t GetCurrentMode() const { return currentMode_; }
    const std::string& GetCurrentName() const { return currentName_; }
    // The current entry's bytes as a copy. Empty for stored entries when they are served in place.
    CBuffer& GetCurrentData() { return currentData_; }
    // The current entry's bytes wherever they are: inside the archive for stored entries served
    // in place, else in the current data. Valid until the next step.
    std::span<const uint8_t> GetCurrentBytes() const;
    // Stored entries are checked in place and not copied into the current data: an archive read
    // once then needs no more memory than its own bytes.
    void ServeStoredEntriesInPlace(bool inPlace) { storedInPlace_ = inPlace; }
    // Lowers the largest entry unpacked (at most kMaxEntrySize): a larger one fails the step
    // with kTooLarge before anything is unpacked.
    void SetMaxEntrySize(uint64_t bytes) {
        maxEntrySize_ = bytes < kMaxEntrySize ? bytes : kMaxEntrySize;
    }
    // Steps forward to the entry named exactly so (byte for byte); null when not found or when a
    // step fails on the way.
    CBuffer* FindFile(const std::string& name);
    void Close();

    // Why the last Open or ExtractNext failed; the reader logs nothing itself.
    RarError GetLastError() const { return lastError_; }
    const std::string& GetLastErrorText() const { return lastErrorText_; }

private:
    bool Fail(RarError error, std::string text);
    bool ReadStreamBytes();
    bool ReadAt(size_t offset, uint8_t* out, size_t size);
    bool Step(const ByteSink* sink);
    bool Unpack(const RarEntryHeader& entry, const ByteSink* sink);
    bool UnpackStored(const RarEntryHeader& entry, const ByteSink& sink, uint32_t& crc);
    bool DecodeCompressed(const RarEntryHeader& entry, const ByteSink& sink, uint32_t& crc);

    std::unique_ptr<ISimpleReadStream> stream_;
    int32_t streamSize_ = 0;
    // The archive's bytes: the stream's own when it holds them in memory, else bytes_.
    const uint8_t* archive_ = nullptr;
    size_t archiveSize_ = 0;
    // Set when the archive is read from this file in pieces (archive_ is then null).
    std::string archivePath_;
    std::span<const uint8_t> storedView_;
    bool storedInPlace_ = false;
    uint64_t maxEntrySize_ = kMaxEntrySize;
    int32_t entryCount_ = 0;
    std::string currentName_;
    uint64_t currentSize_ = 0;
    uint32_t currentCrc_ = 0;
    uint32_t currentMode_ = entrymode::kDefaultFileMode;
    CBuffer currentData_;
    std::vector<uint8_t> bytes_;
    CRarBlockWalker walker_;
    std::unique_ptr<CRarDecoder> decoder_;
    bool failed_ = false;
    bool ended_ = false;
    RarError lastError_ = RarError::kNotOpen;
    std::string lastErrorText_ = "no archive is open";
};
