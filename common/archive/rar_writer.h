#pragma once
// Writes RAR 4 archives whose entries are stored without compression. The build uses it to make
// the launcher's resource archive, since no RAR writer can be installed on the build machine.
#include <cstdint>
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
