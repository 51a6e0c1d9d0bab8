#pragma once
// Cutting a theme texture into its frames: the separate blobs drawn on a uniform background.
#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"

// The most provisional labels one slicing may use; a texture that needs more yields no frames.
inline constexpr int32_t kMaxTextureLabels = 254;

// The background is the exact 32-bit value of the top-left pixel; every other pixel belongs to
// the blob it touches on its left or above (4-connectivity). Each blob becomes one frame of its
// bounding box's size, holding the blob's own pixels and transparent black elsewhere. Frames come
// in the raster order of their first pixel (top to bottom, then left to right). Empty when the
// texture has no blob or needs more than kMaxTextureLabels labels.
std::vector<BitmapPtr> SliceTexture(const CBitmap& texture);
