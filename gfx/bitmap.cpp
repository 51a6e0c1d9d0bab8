/*
 * Builds BGRA bitmaps whose sides lie within 1..kMaxSide and runs per-pixel passes over their
 * bytes: premultiplying colour by alpha, replacing alpha with a mask's blue byte, and cutting
 * alpha runs into a region. Each pass walks the buffer four bytes at a time in memory order, so
 * rows and the stride need no separate handling.
 */
#include "gfx/bitmap.h"

#include <utility>

namespace {

// Approximates factor * channel / 255. For example, factor 200 and channel 255 give (51000 + 255)
// >> 8 = 200, and factor 0 always gives 0.
inline uint8_t Scale(uint32_t factor, uint32_t channel) {
    return uint8_t((factor * channel + 255) >> 8);
}

// Zero or negative sides are refused, and the cap bounds the buffer at 16384 * 16384 * 4 = 2^30
// bytes.
bool SizeAllowed(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= CBitmap::kMaxSide && height <= CBitmap::kMaxSide;
}

}  // namespace

CBitmap::CBitmap(int32_t width, int32_t height)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height) * kBytesPerPixel) {}

std::unique_ptr<CBitmap> CBitmap::Create(int32_t width, int32_t height) {
    if (!SizeAllowed(width, height))
        return nullptr;
    return std::unique_ptr<CBitmap>(new CBitmap(width, height));
}

std::unique_ptr<CBitmap> CBitmap::Adopt(int32_t width, int32_t height,
                                        std::vector<uint8_t>&& pixels) {
    if (!SizeAllowed(width, height) ||
        pixels.size() != size_t(width) * size_t(height) * kBytesPerPixel)
        return nullptr;
    // The bitmap is built with an empty buffer, and the checked vector is then moved in rather
    // than allocated a second time.
    std::unique_ptr<CBitmap> bitmap(new CBitmap(0, 0));
    bitmap->width_ = width;
    bitmap->height_ = height;
    bitmap->pixels_ = std::move(pixels);
    return bitmap;
}

bool PremultiplyAlpha(CBitmap* bitmap) {
    if (!bitmap)
        return false;
    std::span<uint8_t> bits = bitmap->Bits();
    // The condition i + 3 < size keeps all four bytes of the last pixel in range.
    for (size_t i = 0; i + 3 < bits.size(); i += 4) {
        const uint32_t a = bits[i + 3];
        bits[i] = Scale(a, bits[i]);
        bits[i + 1] = Scale(a, bits[i + 1]);
        bits[i + 2] = Scale(a, bits[i + 2]);
    }
    return true;
}

bool ApplyAlphaMask(CBitmap* bitmap, const CBitmap* mask) {
    if (!bitmap || !mask || bitmap->Width() != mask->Width() || bitmap->Height() != mask->Height())
        return false;
    std::span<uint8_t> bits = bitmap->Bits();
    std::span<const uint8_t> maskBits = mask->Bits();
    for (size_t i = 0; i + 3 < bits.size(); i += 4) {
        // Byte 0 of each mask pixel is its blue channel in BGRA order; the mask's other channels
        // are ignored.
        const uint32_t m = maskBits[i];
        bits[i] = Scale(m, bits[i]);
        bits[i + 1] = Scale(m, bits[i + 1]);
        bits[i + 2] = Scale(m, bits[i + 2]);
        bits[i + 3] = uint8_t(m);
    }
    return true;
}

bool RegionFromAlpha(const CBitmap* bitmap, uint8_t threshold, std::unique_ptr<CRegion>* region) {
    if (!bitmap || !region)
        return false;
    // One rectangle per run per row; the region merges equal neighbouring rows into bands.
    std::vector<RegionRect> runs;
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        const uint8_t* pixels = bitmap->Row(y);
        for (int32_t x = 0; x < bitmap->Width();) {
            if (pixels[size_t(x) * 4 + 3] < threshold) {
                ++x;
                continue;
            }
            const int32_t x0 = x;
            while (x < bitmap->Width() && pixels[size_t(x) * 4 + 3] >= threshold)
                ++x;
            // Each run covers [x0, x) on the single row y. For example, row alphas 0, 200, 200, 0
            // with threshold 128 give {1, y, 3, y + 1}.
            runs.push_back({x0, y, x, y + 1});
        }
    }
    // When nothing reaches the threshold, the region is left as it was, whether null or not, and
    // the call still succeeds.
    if (runs.empty())
        return true;
    CRegion shape = CRegion::FromRects(runs);
    if (*region)
        (*region)->Union(shape);
    else
        *region = std::make_unique<CRegion>(std::move(shape));
    return true;
}
