/*
 * Decodes PNG bytes, moves the decoded pixels into a new CBitmap and premultiplies its colours by
 * alpha.
 */
#include "skin/bitmap.h"

#include <utility>

#include "skin/png_image.h"

BitmapPtr LoadBitmapFromMemory(const uint8_t* data, size_t size, uint32_t maxSide) {
    PngImage png;
    if (!png.Decode(data, size, maxSide))
        return nullptr;
    BitmapPtr bitmap = CBitmap::Adopt(png.width, png.height, std::move(png.pixels));
    if (bitmap)
        PremultiplyAlpha(bitmap.get());
    return bitmap;
}
