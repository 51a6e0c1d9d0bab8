#pragma once
// 32-bit BGRA bitmaps (rows top to bottom, colour premultiplied by alpha once loaded) and the
// pixel helpers that premultiply, apply alpha masks and cut regions from alpha.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gfx/region.h"

class CBitmap {
public:
    static constexpr int32_t kBytesPerPixel = 4;
    // Policy cap: larger than any screen or theme image, small enough that width * height * 4
    // always fits in 32 bits and pixman's 16.16 coordinates.
    static constexpr int32_t kMaxSide = 16384;

    // An image of width x height transparent black pixels; null for a side outside 1..kMaxSide.
    [[nodiscard]] static std::unique_ptr<CBitmap> Create(int32_t width, int32_t height);
    // An image that takes over rows of BGRA pixels; null when the size is refused or the pixel
    // count does not match it.
    [[nodiscard]] static std::unique_ptr<CBitmap> Adopt(int32_t width, int32_t height,
                                                        std::vector<uint8_t>&& pixels);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Stride() const { return width_ * kBytesPerPixel; }
    RegionRect Bounds() const { return {0, 0, width_, height_}; }
    uint8_t* Row(int32_t y) { return pixels_.data() + size_t(y) * size_t(Stride()); }
    const uint8_t* Row(int32_t y) const { return pixels_.data() + size_t(y) * size_t(Stride()); }
    uint8_t* Pixel(int32_t x, int32_t y) { return Row(y) + size_t(x) * kBytesPerPixel; }
    const uint8_t* Pixel(int32_t x, int32_t y) const { return Row(y) + size_t(x) * kBytesPerPixel; }
    // The pixels, width * height * 4 bytes; a span so that the size can never change.
    std::span<uint8_t> Bits() { return pixels_; }
    std::span<const uint8_t> Bits() const { return pixels_; }

private:
    CBitmap(int32_t width, int32_t height);
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

using BitmapPtr = std::unique_ptr<CBitmap>;

// c = (a * c + 255) >> 8 for each colour channel. False for a null bitmap.
bool PremultiplyAlpha(CBitmap* bitmap);

// With m the mask's blue byte: colour channels become (m * c + 255) >> 8, alpha becomes m.
// Both must exist and have the same size, else false and nothing changes.
bool ApplyAlphaMask(CBitmap* bitmap, const CBitmap* mask);

// Adds every run of pixels with alpha >= threshold to region (created on the first run when
// null). Rows with identical runs merge into taller rectangles. A bitmap without such a pixel
// leaves region untouched. False for a null bitmap.
bool RegionFromAlpha(const CBitmap* bitmap, uint8_t threshold, std::unique_ptr<CRegion>* region);
