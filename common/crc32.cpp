#include "common/crc32.h"

#include <array>

namespace {

// Built once at program start, before any checksum may be asked for.
const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

uint32_t Register(const uint8_t* p, size_t n, uint32_t reg) {
    for (size_t i = 0; i < n; ++i) reg = kTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

}  // namespace

uint32_t Crc32(const void* data, size_t count) { return Crc32Update(data, count, 0); }

uint32_t Crc32Update(const void* data, size_t count, uint32_t previous) {
    if (count == 0) return previous;
    return ~Register(static_cast<const uint8_t*>(data), count, ~previous);
}
