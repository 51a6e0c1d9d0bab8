#pragma once
// Reader of ZIP archives held in a read stream: the central directory is read once, entries are
// found by name (backslash separators) and extracted whole into a caller's buffer. Any damage in
// the archive gives a status, never a read outside the data.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/archive/byte_sink.h"
#include "common/archive/entry_mode.h"
#include "common/archive/read_stream.h"

namespace zipstatus {
constexpr uint32_t kOk = 0;
constexpr uint32_t kNotFound = 1;
constexpr uint32_t kInvalidArg = 0x80070057;   // null stream on open; index out of range
constexpr uint32_t kPointer = 0x80004003;      // null output pointer
constexpr uint32_t kNoEndRecord = 0x800400C9;  // no end record in the last 22 bytes
constexpr uint32_t kBadData = 0x800400CA;      // bad signature or size, failed read or inflate, CRC
constexpr uint32_t kBadMethod = 0x800400CC;    // compression other than stored and deflate
constexpr uint32_t kNotOpen = 0x800400CD;
constexpr uint32_t kAborted = 0x80004004;  // the sink refused a piece
}  // namespace zipstatus

class CZipFile {
public:
    CZipFile() = default;
    ~CZipFile();
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Takes ownership of the stream (also on failure, when it is closed and deleted).
    uint32_t Open(ISimpleReadStream* stream);
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }

    int32_t GetEntryCount() const { return count_; }
    // The first entry recorded as a symbolic link (its data is the link's target), or empty.
    const std::string& GetFirstLinkName() const { return firstLinkName_; }
    // Why the last Open failed, in words (empty after a success).
    const std::string& GetOpenErrorText() const { return openError_; }
    uint32_t FindEntry(const std::string& name, int32_t* index) const;
    // Empty for an index out of range or a closed archive.
    std::string GetEntryName(int32_t index) const;
    // Uncompressed size: the capacity ExtractEntry needs. 0 for a bad index.
    uint32_t GetEntrySize(int32_t index) const;
    // CRC-32 the directory records for the entry. 0 for a bad index.
    uint32_t GetEntryCrc(int32_t index) const;
    // Permission bits for the installed file (entrymode::FromZip). 0644 for a bad index.
    uint32_t GetEntryMode(int32_t index) const;
    // Where the entry's local record starts, and its packed size, as the directory records them
    // (so that a reader holding only some of the archive's bytes knows which it needs). 0 for a
    // bad index.
    uint32_t GetEntryLocalOffset(int32_t index) const;
    uint32_t GetEntryPackedSize(int32_t index) const;

    // Extracts into output, which must hold GetEntrySize(index) bytes. The data must inflate to
    // exactly that size and match the directory's CRC-32.
    uint32_t ExtractEntry(int32_t index, uint8_t* output);
    // Extracts in pieces of at most 64 KiB handed to the sink in order; memory does not grow with
    // the entry's size. The sizes and the CRC are checked as for ExtractEntry, so a damaged entry
    // fails after the sink has seen some of its bytes: the sink's owner must not keep them before
    // a success.
    uint32_t ExtractEntryTo(int32_t index, const ByteSink& sink);
    // Same, sizing out first (out is left empty on failure).
    uint32_t ExtractEntry(int32_t index, std::vector<uint8_t>& out);

private:
    struct Entry {
        std::string name;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint32_t localHeaderOffset = 0;
        uint32_t mode = entrymode::kDefaultFileMode;
    };

    uint32_t Fail(uint32_t status, std::string why);
    bool ReadExact(uint8_t* buffer, uint32_t length);

    std::unique_ptr<ISimpleReadStream> stream_;
    int32_t streamSize_ = 0;
    int32_t count_ = 0;
    std::vector<Entry> entries_;
    std::map<std::string, int32_t> names_;
    std::string firstLinkName_;
    std::string openError_;
};
