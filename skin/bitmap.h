#pragma once
// Theme images into premultiplied bitmaps.
#include <cstddef>
#include <cstdint>

#include "gfx/bitmap.h"

// PNG bytes (the only picture format the theme carries) into a premultiplied bitmap, or null.
BitmapPtr LoadBitmapFromMemory(const uint8_t* data, size_t size);
