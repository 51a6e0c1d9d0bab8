#pragma once
// Decodes compressed RAR entries with libunarr, addressed by the offset of their file block.
// Entries must be asked for in archive order: solid archives carry the decoder's state from one
// entry to the next.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/buffer.h"

struct ar_stream_s;
struct ar_archive_s;

class CRarDecoder {
public:
    // `archive` starts at the marker and must stay valid while the decoder lives.
    CRarDecoder(const uint8_t* archive, size_t size);
    ~CRarDecoder();
    CRarDecoder(const CRarDecoder&) = delete;
    CRarDecoder& operator=(const CRarDecoder&) = delete;

    // Appends exactly `size` decoded bytes of the entry whose block starts at `blockOffset`
    // (relative to the marker). False with `error` set when the decoder cannot find or decode it.
    bool Decode(uint64_t blockOffset, uint64_t size, CBuffer& out, std::string& error);

private:
    bool SeekEntry(uint64_t blockOffset, std::string& error);

    const uint8_t* archive_;
    size_t size_;
    ar_stream_s* stream_ = nullptr;
    ar_archive_s* reader_ = nullptr;
    bool atEntry_ = false;
};
