#pragma once
// Cutting a theme texture into its frames: the separate blobs of non-background pixels.
#include <vector>

#include "gfx/bitmap.h"

// The top-left pixel's exact value is the background. Every 4-connected blob of other pixels
// becomes one frame of its bounding box's size, holding the blob's own pixels and transparent
// black elsewhere; frames come in the raster order of their first pixel. Empty when the texture
// holds more than 255 provisional blobs (a texture of noise, not of frames).
std::vector<BitmapPtr> SliceTexture(const CBitmap& texture);
