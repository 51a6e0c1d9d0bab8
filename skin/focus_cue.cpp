#include "skin/focus_cue.h"

#include <algorithm>
#include <vector>

#include "window_system/window_focus.h"

namespace {

// Where a pixel of the control lies against its shape.
enum Depth : uint8_t { kOutside = 0, kEdge = 1, kInner = 2, kDeep = 3 };

}  // namespace

uint32_t ReadFocusColor(const ThemeAttributeSource& source) {
    return ThemeColor(source, "focusColor").value_or(kDefaultFocusColor);
}

bool ShowsFocusCue(plat::WindowHandle window) {
    return window != plat::kNoWindow && plat::GetFocus() == window && plat::FocusCuesShown();
}

void DrawFocusCue(gfx::CPainter& painter, int32_t width, int32_t height, const CRegion* shape,
                  uint32_t color) {
    const RegionRect control{0, 0, width, height};
    // Only the part being redrawn is worked out, with the two pixels around it that decide the
    // depth of its own; so the work and the memory stay within the surface already there.
    const RegionRect clip = painter.ClipBounds();
    const RegionRect area =
        Intersect(control, {clip.left - 2, clip.top - 2, clip.right + 2, clip.bottom + 2});
    if (area.Width() <= 0 || area.Height() <= 0)
        return;
    const int32_t w = area.Width();
    const int32_t h = area.Height();
    std::vector<uint8_t> depth(size_t(w) * size_t(h), kOutside);
    auto at = [&](int32_t x, int32_t y) -> uint8_t& {
        return depth[size_t(y - area.top) * size_t(w) + size_t(x - area.left)];
    };
    const std::vector<RegionRect> inside =
        shape ? shape->Rects() : std::vector<RegionRect>{control};
    for (const RegionRect& r : inside) {
        const RegionRect part = Intersect(r, area);
        for (int32_t y = part.top; y < part.bottom; ++y)
            for (int32_t x = part.left; x < part.right; ++x)
                at(x, y) = kDeep;
    }
    // Outside the control counts as outside the shape; outside the worked area, as inside it
    // unless the control ends there.
    auto isIn = [&](int32_t x, int32_t y, uint8_t least) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        if (x < area.left || y < area.top || x >= area.right || y >= area.bottom)
            return shape == nullptr || shape->Contains(x, y);
        return at(x, y) >= least;
    };
    for (uint8_t level : {kEdge, kInner}) {
        std::vector<std::pair<int32_t, int32_t>> found;
        for (int32_t y = area.top; y < area.bottom; ++y) {
            for (int32_t x = area.left; x < area.right; ++x) {
                if (at(x, y) != kDeep)
                    continue;
                bool touches = false;
                for (int32_t dy = -1; dy <= 1 && !touches; ++dy)
                    for (int32_t dx = -1; dx <= 1 && !touches; ++dx)
                        touches = !isIn(x + dx, y + dy, uint8_t(level + 1));
                if (touches)
                    found.emplace_back(x, y);
            }
        }
        for (const auto& [x, y] : found)
            at(x, y) = level;
    }
    const gfx::Color ring = gfx::Color::FromColorRef(color);
    const int luma = (299 * ring.r + 587 * ring.g + 114 * ring.b) / 1000;
    const gfx::Color companion =
        luma < 128 ? gfx::Color{255, 255, 255, 255} : gfx::Color{0, 0, 0, 255};
    for (int32_t y = std::max(area.top, clip.top); y < std::min(area.bottom, clip.bottom); ++y) {
        for (int32_t x = std::max(area.left, clip.left); x < std::min(area.right, clip.right);
             ++x) {
            const uint8_t d = at(x, y);
            if (d == kEdge) {
                // A corner of the shape (outside on two sides) stays out: the ring looks round.
                const int out = !isIn(x - 1, y, kEdge) + !isIn(x + 1, y, kEdge) +
                                !isIn(x, y - 1, kEdge) + !isIn(x, y + 1, kEdge);
                if (out < 2)
                    painter.Fill({x, y, x + 1, y + 1}, ring);
            } else if (d == kInner) {
                painter.Fill({x, y, x + 1, y + 1}, companion);
            }
        }
    }
}
