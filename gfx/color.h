#pragma once
// A colour with straight (not premultiplied) alpha.
#include <cstdint>

namespace gfx {

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    // A theme colour value: red + 256 * green + 65536 * blue, opaque.
    static constexpr Color FromColorRef(uint32_t value) {
        return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), 255};
    }
    bool operator==(const Color&) const = default;
};

}  // namespace gfx
