#include "tests/support/crc_forge.h"

#include <array>

namespace testenv {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

std::array<uint32_t, 256> Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? kPolynomial ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// The register before one byte, from the register after it: the table entry is the one whose top
// byte the register's top byte shows (every entry's top byte differs).
uint32_t Backwards(uint32_t after, uint8_t byte, const std::array<uint32_t, 256>& table) {
    for (uint32_t i = 0; i < 256; ++i)
        if ((table[i] >> 24) == (after >> 24))
            return ((after ^ table[i]) << 8) | (i ^ byte);
    return 0;
}

}  // namespace

void ForceCrc32(std::vector<uint8_t>& data, size_t at, uint32_t wanted, uint32_t previous) {
    const std::array<uint32_t, 256> table = Table();
    uint32_t before = previous ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < at; ++i)
        before = (before >> 8) ^ table[(before ^ data[i]) & 0xFF];
    // The register needed right after the four bytes, walked back from the end.
    uint32_t after = wanted ^ 0xFFFFFFFFu;
    for (size_t i = data.size(); i > at + 4; --i)
        after = Backwards(after, data[i - 1], table);
    // Four zero bytes from the register `before ^ word` must give `after`: walk four zero bytes
    // back from `after` to find that register.
    uint32_t start = after;
    for (int i = 0; i < 4; ++i)
        start = Backwards(start, 0, table);
    const uint32_t word = start ^ before;
    for (int i = 0; i < 4; ++i)
        data[at + size_t(i)] = uint8_t(word >> (8 * i));
}

}  // namespace testenv
