#pragma once
// Drawing one bitmap onto another, and filling, always limited to a clip. Bitmaps hold
// premultiplied BGRA; every operation works on them as they are.
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/clip.h"
#include "gfx/color.h"

namespace gfx {

enum class Filter {
    kNearest,   // each destination pixel takes the source pixel under its centre
    kBilinear,  // weighted from the four source pixels around its centre
};

struct BlendOptions {
    uint8_t alpha = 255;        // constant opacity applied to the whole source
    bool perPixelAlpha = true;  // false: the source's own alpha is ignored (treated as opaque)
    Filter filter = Filter::kNearest;
};

// Source rectangle srcRect of src, stretched to dstRect, composed over dst:
//   d = s' + d * (1 - alpha(s')), s' = s * alpha / 255 (s taken as opaque without per-pixel alpha)
// False, with nothing drawn, when srcRect is empty or not inside src or dstRect has a negative
// side. An empty dstRect, or one that misses the clip, draws nothing and is not an error.
[[nodiscard]] bool Blend(CBitmap& dst, const RegionRect& dstRect, const CBitmap& src,
                         const RegionRect& srcRect, const BlendOptions& options,
                         const Clip& clip = {});

// As Blend, but the destination pixels (alpha included) are replaced by the source's.
[[nodiscard]] bool Copy(CBitmap& dst, const RegionRect& dstRect, const CBitmap& src,
                        const RegionRect& srcRect, Filter filter = Filter::kNearest,
                        const Clip& clip = {});

// Replaces the pixels of rect with the colour (premultiplied on the way).
void Fill(CBitmap& dst, const RegionRect& rect, Color color, const Clip& clip = {});

}  // namespace gfx
