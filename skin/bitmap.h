#pragma once
// Theme images into premultiplied bitmaps.
#include <cstddef>
#include <cstdint>

#include "gfx/bitmap.h"
#include "skin/png_image.h"

// PNG bytes (the only picture format the theme carries) into a premultiplied bitmap, or null;
// null too, before anything is allocated, for a side beyond `maxSide`.
BitmapPtr LoadBitmapFromMemory(const uint8_t* data, size_t size,
                               uint32_t maxSide = PngImage::kMaxSide);
