#pragma once
// Reader of RAR 1.5-4.x archives held in a stream: a sequence of named entries, each unpacked
// whole into memory and checked against its CRC-32. Steps only forward (solid archives need it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Steps to the next entry and unpacks it; at the end true with an empty name. After a false
    // step the reader should only be closed.
    bool ExtractNext();
    const std::string& GetCurrentName() const { return currentName_; }
    CBuffer& GetCurrentData() { return currentData_; }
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
    bool Unpack(const RarEntryHeader& entry);
    bool DecodeCompressed(const RarEntryHeader& entry);

    std::unique_ptr<ISimpleReadStream> stream_;
    int32_t streamSize_ = 0;
    int32_t entryCount_ = 0;
    std::string currentName_;
    CBuffer currentData_;
    std::vector<uint8_t> bytes_;
    CRarBlockWalker walker_;
    std::unique_ptr<CRarDecoder> decoder_;
    bool failed_ = false;
    bool ended_ = false;
    RarError lastError_ = RarError::kNotOpen;
    std::string lastErrorText_ = "no archive is open";
};
