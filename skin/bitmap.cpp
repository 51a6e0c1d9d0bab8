#include "skin/bitmap.h"

#include <utility>

#include "skin/png_image.h"

namespace {

inline uint8_t Scale(uint32_t factor, uint32_t channel) {
    return uint8_t((factor * channel + 255) >> 8);
}

}  // namespace

CBitmap::CBitmap(int32_t width, int32_t height)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height) * kBytesPerPixel) {}

std::unique_ptr<CBitmap> CBitmap::Create(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > int32_t(PngImage::kMaxSide) * 2 ||
        height > int32_t(PngImage::kMaxSide) * 2)
        return nullptr;
    return std::unique_ptr<CBitmap>(new CBitmap(width, height));
}

BitmapPtr LoadBitmapFromMemory(const uint8_t* data, size_t size) {
    PngImage png;
    if (!png.Decode(data, size))
        return nullptr;
    BitmapPtr bitmap = CBitmap::Create(png.width, png.height);
    if (!bitmap || bitmap->Bits().size() != png.pixels.size())
        return nullptr;
    bitmap->Bits() = std::move(png.pixels);
    PremultiplyAlpha(bitmap.get());
    return bitmap;
}

bool PremultiplyAlpha(CBitmap* bitmap) {
    if (!bitmap)
        return false;
    std::vector<uint8_t>& bits = bitmap->Bits();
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
    std::vector<uint8_t>& bits = bitmap->Bits();
    const std::vector<uint8_t>& maskBits = mask->Bits();
    for (size_t i = 0; i + 3 < bits.size(); i += 4) {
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
    std::vector<RegionRect> rects;
    std::vector<RegionRect> previousRow;
    std::vector<RegionRect> row;
    size_t bandStart = 0;  // first rectangle of the band the current row may extend
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        row.clear();
        const uint8_t* pixels = bitmap->Row(y);
        for (int32_t x = 0; x < bitmap->Width();) {
            if (pixels[size_t(x) * 4 + 3] < threshold) {
                ++x;
                continue;
            }
            const int32_t x0 = x;
            while (x < bitmap->Width() && pixels[size_t(x) * 4 + 3] >= threshold)
                ++x;
            row.push_back({x0, y, x, y + 1});
        }
        bool same = !row.empty() && row.size() == previousRow.size();
        for (size_t i = 0; same && i < row.size(); ++i)
            same = row[i].left == previousRow[i].left && row[i].right == previousRow[i].right;
        if (same) {
            for (size_t i = bandStart; i < rects.size(); ++i)
                rects[i].bottom = y + 1;
        } else {
            bandStart = rects.size();
            rects.insert(rects.end(), row.begin(), row.end());
        }
        previousRow.swap(row);
    }
    if (rects.empty())
        return true;
    CRegion shape = CRegion::FromRects(rects);
    if (*region)
        (*region)->Union(shape);
    else
        *region = std::make_unique<CRegion>(std::move(shape));
    return true;
}
