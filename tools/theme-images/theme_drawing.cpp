/*
 * Rasterises anti-aliased shapes into premultiplied BGRA bitmaps. Each shape gives Cover a signed
 * distance function that is negative inside. Cover walks the shape's box plus a one-pixel margin
 * and turns the distance at each pixel centre into a coverage from 0 to 1. BlendPixel then
 * composites the colour over the pixel already there. Rounded rectangles, strokes and discs share
 * RoundedDistance, while a line measures distance to its segment.
 */
#include "tools/theme-images/theme_drawing.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace themeart {
namespace {

// Blends a straight colour with coverage 0..1 over the premultiplied BGRA pixel.
void BlendPixel(CBitmap& bitmap, int32_t x, int32_t y, gfx::Color color, double coverage) {
    // Pixels off the bitmap and zero coverage are dropped, so shapes may extend past the edges.
    if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height() || coverage <= 0)
        return;
    const double a = std::min(1.0, coverage) * color.a / 255.0;
    uint8_t* p = bitmap.Pixel(x, y);
    // Source channels are premultiplied and stored in B, G, R, A order; white at coverage 0.5 over
    // a transparent pixel gives 127.5, rounded to 128, in every channel.
    const double src[4] = {color.b * a, color.g * a, color.r * a, 255.0 * a};
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(std::lround(src[i] + p[i] * (1.0 - a)));
}

// Distance from (x, y) to the rounded rectangle's edge: negative inside.
double RoundedDistance(const Box& box, double radius, double x, double y) {
    const double cx = (box.left + box.right) / 2;
    const double cy = (box.top + box.bottom) / 2;
    const double hx = (box.right - box.left) / 2 - radius;
    const double hy = (box.bottom - box.top) / 2 - radius;
    const double qx = std::abs(x - cx) - hx;
    const double qy = std::abs(y - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // For box 0..20 by 0..10 with radius 5, the centre (10,5) gives -5 and (0,5) gives 0, on the
    // edge.
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Calls `paint` for every pixel of the box's area with the coverage a distance function gives.
void Cover(CBitmap& bitmap, const Box& box, const std::function<double(double, double)>& distance,
           const std::function<void(int32_t, int32_t, double)>& paint) {
    // The one-pixel margin catches partly covered pixels beyond fractional box edges; the range is
    // clipped to the bitmap.
    const int32_t x0 = std::max(0, int32_t(std::floor(box.left)) - 1);
    const int32_t y0 = std::max(0, int32_t(std::floor(box.top)) - 1);
    const int32_t x1 = std::min(bitmap.Width(), int32_t(std::ceil(box.right)) + 1);
    const int32_t y1 = std::min(bitmap.Height(), int32_t(std::ceil(box.bottom)) + 1);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            // A pixel centre on the edge gets 0.5; half a pixel inside or more gets full coverage.
            const double coverage = std::clamp(0.5 - distance(x + 0.5, y + 0.5), 0.0, 1.0);
            if (coverage > 0)
                paint(x, y, coverage);
        }
    }
}

}  // namespace

gfx::Color Mix(gfx::Color top, gfx::Color bottom, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Each channel moves linearly from top to bottom, so 0 to 255 at t = 0.5 gives 128.
    auto channel = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * t)); };
    return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b),
            channel(top.a, bottom.a)};
}

void FillRounded(CBitmap& bitmap, const Box& box, double radius, gfx::Color top,
                 gfx::Color bottom) {
    // The height is at least one so a flat box does not divide by zero; the gradient is sampled at
    // each row's centre.
    const double height = std::max(1.0, box.bottom - box.top);
    Cover(
        bitmap, box, [&](double x, double y) { return RoundedDistance(box, radius, x, y); },
        [&](int32_t x, int32_t y, double coverage) {
            BlendPixel(bitmap, x, y, Mix(top, bottom, (y + 0.5 - box.top) / height), coverage);
        });
}

void StrokeRounded(CBitmap& bitmap, const Box& box, double radius, double width, gfx::Color color) {
    Cover(
        bitmap, box,
        [&](double x, double y) {
            const double d = RoundedDistance(box, radius, x, y);
            // Negative only in the band `width` deep inside the edge: with width 1, d = -0.5 gives
            // -0.5 (full coverage), d = -2 gives 1 (none).
            return std::max(d, -d - width);
        },
        [&](int32_t x, int32_t y, double coverage) { BlendPixel(bitmap, x, y, color, coverage); });
}

void Line(CBitmap& bitmap, double x0, double y0, double x1, double y1, double width,
          gfx::Color color) {
    const Box box{std::min(x0, x1) - width, std::min(y0, y1) - width, std::max(x0, x1) + width,
                  std::max(y0, y1) + width};
    Cover(
        bitmap, box,
        [&](double x, double y) {
            const double dx = x1 - x0;
            const double dy = y1 - y0;
            const double length2 = dx * dx + dy * dy;
            const double t =
                length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0) : 0;
            return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - width / 2;
        },
        [&](int32_t x, int32_t y, double coverage) { BlendPixel(bitmap, x, y, color, coverage); });
}

void Disc(CBitmap& bitmap, double cx, double cy, double radius, gfx::Color color) {
    FillRounded(bitmap, {cx - radius, cy - radius, cx + radius, cy + radius}, radius, color, color);
}

}  // namespace themeart
