#pragma once
// Changes bytes of data without changing its CRC-32: what a server that wants to pass the CRC
// check with other content does.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testenv {

// Overwrites the four bytes at `at` (at + 4 <= data.size()) so that the CRC-32 of the whole data
// is `wanted`; continued from the CRC `previous` of bytes before the data (0: none, as Crc32Update
// takes it).
void ForceCrc32(std::vector<uint8_t>& data, size_t at, uint32_t wanted, uint32_t previous = 0);

}  // namespace testenv
