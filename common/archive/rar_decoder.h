#pragma once
// Decodes compressed RAR entries with libunarr, addressed by the offset of their file block.
// Entries must be asked for in archive order: solid archives carry the decoder's state from one
// entry to the next.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/archive/byte_sink.h"

struct ar_stream_s;
struct ar_archive_s;

class CRarDecoder {
public:
    // `archive` starts at the marker and must stay valid while the decoder lives.
    CRarDecoder(const uint8_t* archive, size_t size);
    // Reads the archive file at `path` in its own pieces; the file starts with the marker.
    explicit CRarDecoder(std::string path);
    ~CRarDecoder();
    CRarDecoder(const CRarDecoder&) = delete;
    CRarDecoder& operator=(const CRarDecoder&) = delete;

    // Hands exactly `size` decoded bytes of the entry whose block starts at `blockOffset`
    // (relative to the marker) to `sink`, in pieces of at most 256 KiB. False with `error` set when
    // the decoder cannot find or decode it, or when the sink refuses a piece (*refused then).
    bool Decode(uint64_t blockOffset, uint64_t size, const ByteSink& sink, std::string& error,
                bool* refused);

private:
    bool SeekEntry(uint64_t blockOffset, std::string& error);

    const uint8_t* archive_ = nullptr;
    size_t size_ = 0;
    std::string path_;
    ar_stream_s* stream_ = nullptr;
    ar_archive_s* reader_ = nullptr;
    bool atEntry_ = false;
};
