/*
 * Decodes a PNG once, limited to kMaxWindowIconSourceSide, and scales it into the big and then the
 * small window icon. Any failure yields an empty list, never a partial one.
 */
#include "skin/window_icons.h"

#include "gfx/compose.h"
#include "skin/bitmap.h"

std::vector<BitmapPtr> WindowIconsFromPng(std::span<const uint8_t> png) {
    if (png.empty())
        return {};
    const BitmapPtr source = LoadBitmapFromMemory(png.data(), png.size(), kMaxWindowIconSourceSide);
    if (!source)
        return {};
    std::vector<BitmapPtr> icons;
    for (const int32_t side : {kBigWindowIconSide, kSmallWindowIconSide}) {
        BitmapPtr icon = CBitmap::Create(side, side);
        if (!icon ||
            !gfx::Copy(*icon, icon->Bounds(), *source, source->Bounds(), gfx::Filter::kBilinear))
            return {};
        icons.push_back(std::move(icon));
    }
    return icons;
}
