#pragma once
// A bitmap as PNG bytes (8-bit RGBA), for screenshots of composed pages.
#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"

// Colours are divided by alpha on the way out, choosing for each channel the value that the
// image loader's premultiplication turns back into exactly the stored one, so that a saved page
// loads pixel for pixel as it was drawn. Empty when encoding fails.
[[nodiscard]] std::vector<uint8_t> EncodePng(const CBitmap& bitmap);
