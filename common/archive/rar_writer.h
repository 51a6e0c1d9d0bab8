#pragma once
// Writes RAR 4 archives whose entries are stored without compression. The build uses it to make
// the launcher's resource archive, since no RAR writer can be installed on the build machine; the
// publisher streams large archives with the block functions below.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RarWriterEntry {
    std::string name;  // UTF-8, "\\" separators; a folder may carry a trailing "\\"
    std::vector<uint8_t> bytes;
    bool isFolder = false;
};

// Appends a complete archive (marker, main header, one file block per entry in the given order,
// end block) to `out`. False, with `out` unchanged, for an empty name, a name with a NUL byte or
// too long for a block header, a folder with bytes, or an entry of 4 GiB or more.
bool WriteStoredRar(const std::vector<RarWriterEntry>& entries, std::vector<uint8_t>& out);

// The blocks of a stored archive, for writers that stream the entries' bytes: the archive start
// (marker and main header), then per entry its file header followed by `size` bytes of data, then
// the end block.
void AppendRarArchiveStart(std::vector<uint8_t>& out);
// False, with `out` unchanged, for the names and folders WriteStoredRar refuses. With `unixMode`
// (type and permission bits) the entry is marked as written on Unix and carries that mode as its
// attributes; without it, as written on Windows with DOS attributes.
bool AppendRarFileHeader(const std::string& name, uint32_t size, uint32_t crc, bool isFolder,
                         std::vector<uint8_t>& out,
                         std::optional<uint32_t> unixMode = std::nullopt);
void AppendRarArchiveEnd(std::vector<uint8_t>& out);
