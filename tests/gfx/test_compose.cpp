/*
 * Checks gfx::Blend, gfx::Copy and gfx::Fill against a plain per-pixel reference written here.
 * Each table case runs the real call on one patterned destination and, when the call is expected
 * to succeed, the reference on an identical second one, then compares the two channel by channel
 * within the case's tolerance. Clipping comes from a Clip holding a rectangle and an optional
 * region; the reference draws a pixel only when the destination rectangle, the clip rectangle and
 * any region all contain it.
 */
#include "gfx/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/gfx/pixel_fixtures.h"

namespace {

using gfx::BlendOptions;
using gfx::Clip;
using gfx::Filter;
using gfxtest::Pattern;

// --- A plain per-pixel reference of the operations, written from their definition. ---

uint8_t Mul(int a, int b) {
    // Rounds a * b / 255 to the nearest integer: 200 and 128 give (25600 + 127) / 255 = 100, and
    // 255 and 128 give 128.
    return uint8_t((a * b + 127) / 255);
}

bool InsideClip(int x, int y, const RegionRect& dstRect, const Clip& clip) {
    return gfxtest::InAny({dstRect}, x, y) && gfxtest::InAny({clip.rect}, x, y) &&
           (!clip.region || clip.region->Contains(x, y));
}

// Source pixel under the centre of destination column i: the sample at (i + 0.5) * s / d, with a
// sample that falls exactly on a pixel edge taking the pixel before it.
int NearestIndex(int i, int sourceSide, int destinationSide) {
    // For a 7-pixel source drawn 3 wide, columns 0, 1 and 2 give 6 / 6 = 1, 20 / 6 = 3 and 34 / 6
    // = 5; for a 2-pixel source drawn 1 wide the sample lands exactly on 1.0 and (2 - 1) / 2 picks
    // pixel 0.
    return ((2 * i + 1) * sourceSide - 1) / (2 * destinationSide);
}

// Bilinear sample (premultiplied, as floats) of the source rectangle, edges repeated.
std::array<double, 4> BilinearSample(const CBitmap& src, const RegionRect& r, double sx,
                                     double sy) {
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, r.Width() - 1);
        y = std::clamp(y, 0, r.Height() - 1);
        return src.Pixel(r.left + x, r.top + y);
    };
    // Subtracting 0.5 moves the position into pixel-centre units, so sx = 1.0 gives x0 = 0 and
    // weight 0.5, an even mix of the first two columns; the clamping in at repeats edge pixels for
    // samples outside the rectangle.
    const double fx = sx - 0.5, fy = sy - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double wx = fx - x0, wy = fy - y0;
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = (1 - wx) * (1 - wy) * at(x0, y0)[c] + wx * (1 - wy) * at(x0 + 1, y0)[c] +
                         (1 - wx) * wy * at(x0, y0 + 1)[c] + wx * wy * at(x0 + 1, y0 + 1)[c];
    return out;
}

enum class Op { kBlend, kCopy };

std::array<int, 4> SourceAt(const CBitmap& src, const RegionRect& srcRect,
                            const RegionRect& dstRect, Filter filter, int x, int y) {
    // i and j count from the destination rectangle's corner, not the bitmap's, so a destination
    // partly off the bitmap still maps its visible pixels to the right source pixels.
    const int i = x - dstRect.left, j = y - dstRect.top;
    std::array<int, 4> s{};
    if (filter == Filter::kBilinear) {
        const double sx = (i + 0.5) * srcRect.Width() / dstRect.Width();
        const double sy = (j + 0.5) * srcRect.Height() / dstRect.Height();
        const auto f = BilinearSample(src, srcRect, sx, sy);
        for (int c = 0; c < 4; ++c)
            s[size_t(c)] = int(std::lround(f[size_t(c)]));
    } else {
        const uint8_t* p =
            src.Pixel(srcRect.left + NearestIndex(i, srcRect.Width(), dstRect.Width()),
                      srcRect.top + NearestIndex(j, srcRect.Height(), dstRect.Height()));
        for (int c = 0; c < 4; ++c)
            s[size_t(c)] = p[c];
    }
    return s;
}

void Reference(Op op, CBitmap& dst, const RegionRect& dstRect, const CBitmap& src,
               const RegionRect& srcRect, const BlendOptions& o, const Clip& clip) {
    for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x) {
            if (!InsideClip(x, y, dstRect, clip))
                continue;
            std::array<int, 4> s = SourceAt(src, srcRect, dstRect, o.filter, x, y);
            uint8_t* d = dst.Pixel(x, y);
            if (op == Op::kCopy) {
                for (int c = 0; c < 4; ++c)
                    d[c] = uint8_t(s[size_t(c)]);
                continue;
            }
            // Without per-pixel alpha the source counts as opaque, while its colour bytes are used
            // as they are.
            if (!o.perPixelAlpha)
                s[3] = 255;
            // Premultiplied source-over with a global alpha: alpha 128 on an opaque source gives
            // sa = 128, so source channel 100 becomes 50 and destination channel 50 keeps Mul(50,
            // 127) = 25, for 75. The alpha channel follows the same rule, and each sum is capped
            // at 255.
            const int sa = Mul(s[3], o.alpha);
            for (int c = 0; c < 4; ++c) {
                const int sc = Mul(s[size_t(c)], o.alpha);
                d[c] = uint8_t(std::min(255, sc + Mul(d[c], 255 - sa)));
            }
        }
}

struct BlendCase {
    const char* name;
    Op op;
    RegionRect srcRect;
    RegionRect dstRect;
    BlendOptions options;
    RegionRect clipRect = Clip::kEverywhere;
    std::array<RegionRect, 2> clipRegion{};  // all empty: no region
    bool ok = true;
    int tolerance = 1;  // per channel: pixman divides by 255 with its own rounding
};

// Options are written as global alpha, per-pixel alpha, filter.
const BlendOptions kOpaque{255, true, Filter::kNearest};
const BlendOptions kHalf{128, true, Filter::kNearest};
const BlendOptions kNone{0, true, Filter::kNearest};
const BlendOptions kHalfNoPixelAlpha{128, false, Filter::kNearest};
const BlendOptions kFullNoPixelAlpha{255, false, Filter::kNearest};
const BlendOptions kSmooth{255, true, Filter::kBilinear};
const BlendOptions kSmoothHalf{128, true, Filter::kBilinear};

// The source is 7 x 5, the destination 11 x 9.
const BlendCase kBlendCases[] = {
    {"same size, full alpha", Op::kBlend, {0, 0, 7, 5}, {2, 1, 9, 6}, kOpaque},
    {"same size, alpha 128", Op::kBlend, {0, 0, 7, 5}, {2, 1, 9, 6}, kHalf},
    {"alpha 0 draws nothing", Op::kBlend, {0, 0, 7, 5}, {2, 1, 9, 6}, kNone},
    {"no per-pixel alpha, 128", Op::kBlend, {0, 0, 7, 5}, {1, 2, 8, 7}, kHalfNoPixelAlpha},
    {"no per-pixel alpha, 255", Op::kBlend, {0, 0, 7, 5}, {1, 2, 8, 7}, kFullNoPixelAlpha},
    {"part of the source", Op::kBlend, {2, 1, 5, 4}, {0, 0, 3, 3}, kHalf},
    {"stretch up 3x2 to 9x7", Op::kBlend, {1, 1, 4, 3}, {1, 1, 10, 8}, kOpaque},
    {"stretch up 2x5 to 5x8", Op::kBlend, {5, 0, 7, 5}, {3, 0, 8, 8}, kHalf},
    {"stretch down 7x5 to 3x2", Op::kBlend, {0, 0, 7, 5}, {4, 4, 7, 6}, kOpaque},
    {"stretch down 6x4 to 4x2", Op::kBlend, {1, 1, 7, 5}, {0, 0, 4, 2}, kHalf},
    {"stretch down 5x5 to 2x3", Op::kBlend, {0, 0, 5, 5}, {6, 3, 8, 6}, kOpaque},
    {"stretch up, bilinear",
     Op::kBlend,
     {1, 1, 4, 4},
     {0, 0, 11, 9},
     kSmooth,
     Clip::kEverywhere,
     {},
     true,
     3},
    {"stretch down, bilinear",
     Op::kBlend,
     {0, 0, 6, 4},
     {2, 2, 5, 4},
     kSmoothHalf,
     Clip::kEverywhere,
     {},
     true,
     3},
    {"past the left edge", Op::kBlend, {0, 0, 7, 5}, {-4, 1, 3, 6}, kHalf},
    {"past the top edge", Op::kBlend, {0, 0, 7, 5}, {2, -3, 9, 2}, kOpaque},
    {"past the right edge", Op::kBlend, {0, 0, 7, 5}, {8, 1, 15, 6}, kHalf},
    {"past the bottom edge", Op::kBlend, {0, 0, 7, 5}, {2, 7, 9, 12}, kOpaque},
    {"stretched past every edge", Op::kBlend, {0, 0, 7, 5}, {-5, -4, 16, 13}, kOpaque},
    {"clip rectangle", Op::kBlend, {0, 0, 7, 5}, {2, 1, 9, 6}, kOpaque, {3, 2, 6, 4}},
    {"clip region",
     Op::kBlend,
     {0, 0, 7, 5},
     {0, 0, 11, 9},
     kHalf,
     Clip::kEverywhere,
     {{{0, 0, 3, 3}, {5, 4, 11, 6}}}},
    {"clip rectangle and region",
     Op::kBlend,
     {0, 0, 3, 3},
     {0, 0, 11, 9},
     kOpaque,
     {4, 0, 11, 9},
     {{{0, 0, 6, 2}, {0, 5, 11, 7}}}},
    {"empty destination", Op::kBlend, {0, 0, 7, 5}, {3, 3, 3, 8}, kOpaque},
    {"destination off the bitmap", Op::kBlend, {0, 0, 7, 5}, {20, 20, 27, 25}, kOpaque},
    {"destination outside the clip", Op::kBlend, {0, 0, 7, 5}, {0, 0, 4, 4}, kOpaque, {5, 5, 9, 9}},
    {"empty source", Op::kBlend, {2, 2, 2, 4}, {0, 0, 4, 4}, kOpaque, Clip::kEverywhere, {}, false},
    {"source past its bitmap",
     Op::kBlend,
     {4, 0, 8, 5},
     {0, 0, 4, 5},
     kOpaque,
     Clip::kEverywhere,
     {},
     false},
    {"source at negative x",
     Op::kBlend,
     {-1, 0, 3, 5},
     {0, 0, 4, 5},
     kOpaque,
     Clip::kEverywhere,
     {},
     false},
    {"inverted destination",
     Op::kBlend,
     {0, 0, 7, 5},
     {6, 1, 2, 6},
     kOpaque,
     Clip::kEverywhere,
     {},
     false},
    {"copy", Op::kCopy, {0, 0, 7, 5}, {3, 3, 10, 8}, kOpaque},
    {"copy stretched and clipped", Op::kCopy, {2, 0, 5, 5}, {-2, 1, 9, 9}, kOpaque, {0, 0, 11, 7}},
};

TEST(Compose, BlendAndCopyMatchTheReference) {
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(c.name);
        // All three bitmaps are deterministic patterns, so actual and expected start with
        // identical pixels.
        const BitmapPtr src = Pattern(7, 5, 17);
        BitmapPtr actual = Pattern(11, 9, 3);
        BitmapPtr expected = Pattern(11, 9, 3);
        std::optional<CRegion> region;
        Clip clip{c.clipRect, nullptr};
        // An empty first clip rectangle means no region; the optional keeps the region alive while
        // clip.region points into it, and an empty second rectangle adds nothing to it.
        if (!c.clipRegion[0].IsEmpty()) {
            region = CRegion::FromRects({c.clipRegion.begin(), c.clipRegion.end()});
            clip.region = &*region;
        }
        const bool ok = c.op == Op::kCopy
                            ? gfx::Copy(*actual, c.dstRect, *src, c.srcRect, c.options.filter, clip)
                            : gfx::Blend(*actual, c.dstRect, *src, c.srcRect, c.options, clip);
        EXPECT_EQ(ok, c.ok);
        // The reference runs only for calls expected to succeed, so a refused call, such as an
        // empty source, an inverted destination or a source reaching past its bitmap, must leave
        // every destination pixel untouched. Calls that simply draw nothing, such as an empty
        // destination or one outside the clip, still have to return true.
        if (c.ok)
            Reference(c.op, *expected, c.dstRect, *src, c.srcRect, c.options, clip);
        // Nearest cases allow 1 per channel, the bilinear ones 3.
        gfxtest::ExpectPixelsNear(*actual, *expected, c.tolerance);
    }
}

struct FillCase {
    const char* name;
    RegionRect rect;
    gfx::Color color;
    RegionRect clipRect = Clip::kEverywhere;
    std::array<RegionRect, 2> clipRegion{};  // all empty: no region
};

const FillCase kFillCases[] = {
    {"inside", {1, 1, 4, 3}, {200, 100, 50, 255}},
    {"half transparent colour", {0, 0, 5, 5}, {200, 100, 50, 128}},
    {"past every edge", {-3, -3, 9, 9}, {10, 20, 30, 255}},
    {"clip rectangle", {0, 0, 6, 5}, {255, 255, 255, 255}, {2, 1, 4, 9}},
    {"clip region",
     {0, 0, 6, 5},
     {0, 0, 0, 255},
     Clip::kEverywhere,
     {{{0, 0, 1, 1}, {3, 2, 6, 4}}}},
    {"empty", {2, 2, 2, 5}, {255, 0, 0, 255}},
};

TEST(Compose, FillReplacesPixelsInsideTheClip) {
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(c.name);
        BitmapPtr actual = Pattern(6, 5, 5);
        BitmapPtr expected = Pattern(6, 5, 5);
        std::optional<CRegion> region;
        Clip clip{c.clipRect, nullptr};
        if (!c.clipRegion[0].IsEmpty()) {
            region = CRegion::FromRects({c.clipRegion.begin(), c.clipRegion.end()});
            clip.region = &*region;
        }
        // Fill replaces pixels rather than blending, so the half-transparent case expects alpha
        // 128 whatever the pattern held beneath.
        gfx::Fill(*actual, c.rect, c.color, clip);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                if (InsideClip(x, y, c.rect, clip)) {
                    uint8_t* d = expected->Pixel(x, y);
                    // The colour is premultiplied and stored blue, green, red, alpha: 200, 100, 50
                    // at alpha 128 gives bytes 25, 50, 100, 128, and tolerance 0 demands exactly
                    // this rounding.
                    d[0] = Mul(c.color.b, c.color.a);
                    d[1] = Mul(c.color.g, c.color.a);
                    d[2] = Mul(c.color.r, c.color.a);
                    d[3] = c.color.a;
                }
        gfxtest::ExpectPixelsNear(*actual, *expected, 0);
    }
}

}  // namespace
