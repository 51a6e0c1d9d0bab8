#pragma once
// Small bitmaps for pixel tests and a comparison that names the first pixels that differ.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/bitmap.h"

namespace gfxtest {

using Pixel = std::array<uint8_t, 4>;

// A deterministic premultiplied pattern: alpha cycles through 0, 255, 128, 64 and 200 (so every
// kind of pixel sits next to every other), colours vary with the position and the seed.
inline BitmapPtr Pattern(int32_t width, int32_t height, uint32_t seed) {
    static constexpr uint8_t kAlphas[] = {0, 255, 128, 64, 200};
    BitmapPtr bitmap = CBitmap::Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t n = uint32_t(x) * 7 + uint32_t(y) * 13 + seed;
            const uint8_t a = kAlphas[(uint32_t(x) + uint32_t(y) * 2 + seed) % 5];
            uint8_t* p = bitmap->Pixel(x, y);
            p[0] = uint8_t((n * 37 % 256) * a / 255);
            p[1] = uint8_t((n * 91 % 256) * a / 255);
            p[2] = uint8_t((n * 53 % 256) * a / 255);
            p[3] = a;
        }
    return bitmap;
}

inline BitmapPtr Solid(int32_t width, int32_t height, Pixel pixel) {
    BitmapPtr bitmap = CBitmap::Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                bitmap->Pixel(x, y)[c] = pixel[size_t(c)];
    return bitmap;
}

inline Pixel At(const CBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.Pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Whether (x, y) lies in one of the rectangles.
inline bool InAny(const std::vector<RegionRect>& rects, int32_t x, int32_t y) {
    for (const RegionRect& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// Every channel of every pixel within tolerance; reports up to five differing pixels.
inline void ExpectPixelsNear(const CBitmap& actual, const CBitmap& expected, int tolerance) {
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    int reported = 0;
    for (int32_t y = 0; y < actual.Height(); ++y)
        for (int32_t x = 0; x < actual.Width(); ++x)
            for (int c = 0; c < 4; ++c) {
                const int a = actual.Pixel(x, y)[c], e = expected.Pixel(x, y)[c];
                if (std::abs(a - e) > tolerance && reported < 5) {
                    ++reported;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got "
                                  << a << ", expected " << e;
                }
            }
}

}  // namespace gfxtest
