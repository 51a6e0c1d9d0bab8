#pragma once
// The file a package is written to: a temporary name beside the target until Commit renames it
// into place, so that a server never serves a half-written package under its final name. Keeps
// the CRC-32 of the bytes as they end up in the file, although entry headers are rewritten once
// their data is known.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file.h"

class PackageSink {
public:
    PackageSink() = default;
    ~PackageSink();  // removes the temporary file unless committed
    PackageSink(const PackageSink&) = delete;
    PackageSink& operator=(const PackageSink&) = delete;

    bool Create(const std::filesystem::path& target, std::string& error);

    // Bytes that never change once written (directory records, end blocks).
    bool Write(const void* data, size_t size);

    // An entry: a header whose fields are completed after the data, then the data. The data may
    // be dropped and written again (the stored form after a deflate that did not pay). EndEntry
    // writes the final header over the first one; both have the same length.
    bool BeginEntry(const std::vector<uint8_t>& header);
    bool WriteEntryData(const void* data, size_t size);
    bool RestartEntryData();
    bool EndEntry(const std::vector<uint8_t>& finalHeader);

    uint64_t Position() const { return position_; }
    // Syncs the file and renames it to the target. `crc` and `size` describe the whole file.
    bool Commit(uint32_t& crc, uint64_t& size);

    // What the last failure was, with the file's name.
    const std::string& Error() const { return error_; }

private:
    bool RawWrite(const void* data, size_t size);
    bool Fail(const std::string& what);

    plat::FileHandle file_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
    uint64_t position_ = 0;
    uint32_t crc_ = 0;  // of every byte before the open entry
    uint64_t entryStart_ = 0;
    uint64_t entryDataStart_ = 0;
    uint32_t entryDataCrc_ = 0;
    bool inEntry_ = false;
    std::string error_;
};
