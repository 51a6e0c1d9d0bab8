#pragma once
// Size and CRC-32 of a file, read once from start to end in bounded pieces, so that memory does
// not grow with the file's size.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/sha256.h"

class CDigestMemory;

struct FileDigest {
    bool read = false;  // the whole file was read
    // Known without reading: the file is as it was when read earlier in this run or when
    // recorded by an earlier run (read is true as well).
    bool recalled = false;
    // Recalled from the record's entry the reader was handed for the file (see CDigestAhead).
    bool byRecord = false;
    int error = 0;  // system error code when it was not
    uint64_t size = 0;
    uint32_t crc = 0;
    // Taken when the content is known by its SHA-256 (a signed manifest); never for a recalled
    // file.
    std::optional<Sha256Digest> sha256{};
};

// What a signed manifest says a file holds: it is read for its SHA-256 alone, which is the
// stronger check and costs no more than the CRC-32. A match gives the file the manifest's CRC-32
// (the content is the publisher's); any other content gets a CRC-32 that differs from it.
struct ExpectedContent {
    uint32_t crc = 0;
    Sha256Digest sha256{};
};

// Reads a regular file; a link at the path's last name is refused. A set stop flag ends the
// reading early with read false and error 0.
// With a memory, a file it knows in its present state is not read again, and a whole reading is
// kept there.
FileDigest ReadFileDigest(const std::string& path, const std::atomic<bool>* stop = nullptr,
                          CDigestMemory* memory = nullptr,
                          const ExpectedContent* expected = nullptr);
