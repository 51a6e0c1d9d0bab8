/*
 * Checks CPainter: how its translation, clip rectangles, clip regions and Save/Restore stack limit
 * fill, blend and copy, that ClipBounds reports the clip in local coordinates, and nine-slice
 * drawing from one source or from nine frames. The state cases replay steps on a fresh painter
 * over a transparent 12 x 10 target, draw one opaque operation and compare the pixels left with
 * alpha 255 against the expected target rectangles. The nine-slice sources paint each cell a
 * distinct solid colour, so every result pixel shows which cell it came from.
 */
#include "gfx/painter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/gfx/pixel_fixtures.h"

namespace {

using gfx::CPainter;
using gfx::Insets;
using gfxtest::Pixel;
using Rects = std::vector<RegionRect>;
using gfxtest::InAny;

struct Step {
    enum Kind { kTranslate, kClipRect, kClipRegion, kSave, kRestore } kind;
    RegionRect rect{};  // translate: (dx, dy) in left, top
    Rects region{};
};

Step Translate(int dx, int dy) {
    return {Step::kTranslate, {dx, dy, 0, 0}, {}};
}
Step ClipRect(RegionRect r) {
    return {Step::kClipRect, r, {}};
}
Step ClipRegion(Rects r) {
    return {Step::kClipRegion, {}, std::move(r)};
}
const Step kSave{Step::kSave, {}, {}};
const Step kRestore{Step::kRestore, {}, {}};

struct StateCase {
    const char* name;
    std::vector<Step> steps;
    Rects expected;   // target pixels a fill of everything reaches
    RegionRect fill;  // local rectangle filled after the steps
};

// kAll is the whole target; kHuge covers it under every translation used below, so in those cases
// only the clip limits what is drawn.
const RegionRect kAll{0, 0, 12, 10};
const RegionRect kHuge{-100, -100, 100, 100};

// Nested clips: {1, 1, 8, 8}, then a shift by (2, 2) turns local {0, 0, 10, 1} into target {2, 2,
// 12, 3}, and the intersection is {2, 2, 8, 3}. In two levels, Restore drops only the inner clip
// and returns to {5, 0, 7, 2}; a Restore with nothing saved keeps the translation, so local {0, 0,
// 11, 10} lands on {1, 0, 12, 10}.
const StateCase kStateCases[] = {
    {"fresh painter", {}, {kAll}, kHuge},
    {"translation moves a fill", {Translate(3, 2)}, {{3, 2, 6, 4}}, {0, 0, 3, 2}},
    {"negative translation", {Translate(-2, -1)}, {{0, 0, 2, 3}}, {0, 0, 4, 4}},
    {"clip in local coordinates", {Translate(3, 2), ClipRect({0, 0, 4, 3})}, {{3, 2, 7, 5}}, kHuge},
    {"nested clips intersect",
     {ClipRect({1, 1, 8, 8}), Translate(2, 2), ClipRect({0, 0, 10, 1})},
     {{2, 2, 8, 3}},
     kHuge},
    {"restore brings back the whole target",
     {kSave, Translate(4, 4), ClipRect({0, 0, 1, 1}), kRestore},
     {kAll},
     kHuge},
    {"restore brings back the translation",
     {kSave, Translate(4, 4), kRestore},
     {{0, 0, 2, 2}},
     {0, 0, 2, 2}},
    {"two levels",
     {kSave, Translate(5, 0), ClipRect({0, 0, 2, 2}), kSave, ClipRect({1, 1, 5, 5}), kRestore},
     {{5, 0, 7, 2}},
     kHuge},
    {"region clip is translated",
     {Translate(1, 1), ClipRegion({{0, 0, 2, 2}, {4, 4, 6, 6}})},
     {{1, 1, 3, 3}, {5, 5, 7, 7}},
     kHuge},
    {"region and rectangle clips combine",
     {ClipRegion({{0, 0, 10, 2}, {0, 6, 10, 8}}), ClipRect({2, 0, 4, 10})},
     {{2, 0, 4, 2}, {2, 6, 4, 8}},
     kHuge},
    {"two region clips intersect",
     {ClipRegion({{0, 0, 6, 6}}), Translate(3, 3), ClipRegion({{0, 0, 6, 6}})},
     {{3, 3, 6, 6}},
     kHuge},
    {"restore without save changes nothing",
     {Translate(1, 0), kRestore},
     {{1, 0, 12, 10}},
     {0, 0, 11, 10}},
};

TEST(Painter, TranslationAndClipStackLimitEveryOperation) {
    const Pixel kInk{10, 20, 30, 255};
    // The ink is 200 x 200 so that a source part as large as kHuge fits in it, and opaque so that
    // any pixel a blend or copy reaches ends with alpha 255.
    const BitmapPtr ink = gfxtest::Solid(200, 200, kInk);
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.name);
        // The same steps, then a fill, a blend and a copy of the same area: each must reach
        // exactly the expected pixels.
        for (int operation = 0; operation < 3; ++operation) {
            SCOPED_TRACE(operation);
            // A new target and painter for each operation, so nothing carries over between fill,
            // blend and copy.
            BitmapPtr target = gfxtest::Solid(12, 10, {0, 0, 0, 0});
            CPainter painter(*target);
            for (const Step& s : c.steps) {
                switch (s.kind) {
                    case Step::kTranslate:
                        painter.Translate(s.rect.left, s.rect.top);
                        break;
                    case Step::kClipRect:
                        painter.ClipTo(s.rect);
                        break;
                    case Step::kClipRegion:
                        painter.ClipTo(CRegion::FromRects(s.region));
                        break;
                    case Step::kSave:
                        painter.Save();
                        break;
                    case Step::kRestore:
                        painter.Restore();
                        break;
                }
            }
            // The source part has the fill's size at the source origin, so blend and copy cover
            // the same local area as the fill without any scaling.
            const RegionRect part{0, 0, c.fill.Width(), c.fill.Height()};
            if (operation == 0)
                painter.Fill(c.fill, {30, 20, 10, 255});
            else if (operation == 1)
                EXPECT_TRUE(painter.Blend(c.fill, *ink, part));
            else
                EXPECT_TRUE(painter.Copy(c.fill, *ink, part));
            // Only alpha is checked: 255 where the operation reached, 0 where the transparent
            // target was left alone; the first wrong pixel ends the pass.
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(gfxtest::At(*target, x, y)[3], InAny(c.expected, x, y) ? 255 : 0)
                        << "at (" << x << ", " << y << ")";
        }
    }
}

TEST(Painter, ClipBoundsAreLocal) {
    BitmapPtr target = CBitmap::Create(20, 10);
    CPainter painter(*target);
    EXPECT_EQ(painter.ClipBounds(), (RegionRect{0, 0, 20, 10}));
    painter.Translate(5, 2);
    // Seen from local coordinates after Translate(5, 2), the target's 0..20 by 0..10 becomes
    // -5..15 by -2..8; each later clip is intersected with it, and a disjoint one leaves it empty.
    EXPECT_EQ(painter.ClipBounds(), (RegionRect{-5, -2, 15, 8}));
    painter.ClipTo(RegionRect{1, 1, 4, 30});
    EXPECT_EQ(painter.ClipBounds(), (RegionRect{1, 1, 4, 8}));
    painter.ClipTo(RegionRect{10, 10, 12, 12});
    EXPECT_TRUE(painter.ClipBounds().IsEmpty());
}

// A source whose nine cells are solid colours that name the cell (blue = 10 * cell + 10).
BitmapPtr NineCellSource(int width, int height, const Insets& in) {
    BitmapPtr src = CBitmap::Create(width, height);
    const auto cells = gfx::NineSliceCells(src->Bounds(), in);
    for (size_t i = 0; i < 9; ++i)
        for (int y = cells[i].top; y < cells[i].bottom; ++y)
            for (int x = cells[i].left; x < cells[i].right; ++x) {
                uint8_t* p = src->Pixel(x, y);
                // Cell i gets blue 10 * i + 10, from 10 for cell 0 to 90 for cell 8; an empty
                // cell's loops simply do not run.
                p[0] = uint8_t(10 * i + 10);
                p[1] = p[2] = 0;
                p[3] = 255;
            }
    return src;
}

// Expected picture: each destination cell in turn painted with its source cell's colour.
BitmapPtr ExpectedNine(const RegionRect& dst, const Insets& in) {
    // Cells are clamped to the 16 x 12 bitmap so destinations past its edges stay in bounds; green
    // and red stay 0 from Solid.
    BitmapPtr expected = gfxtest::Solid(16, 12, {0, 0, 0, 0});
    const auto cells = gfx::NineSliceCells(dst, in);
    for (size_t i = 0; i < 9; ++i)
        for (int y = std::max(cells[i].top, 0); y < std::min(cells[i].bottom, 12); ++y)
            for (int x = std::max(cells[i].left, 0); x < std::min(cells[i].right, 16); ++x) {
                uint8_t* p = expected->Pixel(x, y);
                p[0] = uint8_t(10 * i + 10);
                p[3] = 255;
            }
    return expected;
}

struct NineCase {
    const char* name;
    int srcWidth, srcHeight;
    Insets insets;
    RegionRect dst;
};

const NineCase kNineCases[] = {
    {"stretched both ways", 6, 6, {2, 2, 2, 2}, {1, 1, 15, 11}},
    {"natural size", 6, 6, {2, 2, 2, 2}, {3, 2, 9, 8}},
    {"centre shrunk", 7, 7, {2, 2, 2, 2}, {0, 0, 5, 5}},
    {"no centre left", 6, 6, {2, 2, 2, 2}, {0, 0, 4, 4}},
    {"narrower than the corners", 6, 6, {2, 2, 2, 2}, {5, 5, 8, 11}},
    {"uneven borders", 6, 5, {1, 2, 3, 1}, {2, 1, 14, 9}},
    {"borders of zero", 4, 4, {0, 1, 0, 1}, {0, 0, 10, 6}},
    {"past the edges", 6, 6, {2, 2, 2, 2}, {-3, -2, 18, 13}},
};

TEST(Painter, NineSliceKeepsCornersAndStretchesTheRest) {
    for (const NineCase& c : kNineCases) {
        SCOPED_TRACE(c.name);
        const BitmapPtr src = NineCellSource(c.srcWidth, c.srcHeight, c.insets);
        const BitmapPtr expected = ExpectedNine(c.dst, c.insets);

        BitmapPtr sliced = gfxtest::Solid(16, 12, {0, 0, 0, 0});
        CPainter painter(*sliced);
        // Because every source cell is a single colour, the expected picture needs no sampling:
        // each destination cell is just its source cell's colour, compared with tolerance 0 even
        // where cells shrink or grow.
        EXPECT_TRUE(painter.BlendNineSlice(c.dst, *src, src->Bounds(), c.insets));
        gfxtest::ExpectPixelsNear(*sliced, *expected, 0);

        // The same picture from nine separate frames, whose corner frames give the borders.
        const auto cells = gfx::NineSliceCells(src->Bounds(), c.insets);
        // Frames are tried only when cells 0 and 8 are both non-empty.
        if (cells[0].IsEmpty() || cells[8].IsEmpty())
            continue;
        std::array<BitmapPtr, 9> frames;
        std::array<const CBitmap*, 9> framePointers{};
        // Each non-empty cell is copied at its own size into a frame; empty cells leave a null
        // pointer in framePointers.
        for (size_t i = 0; i < 9; ++i) {
            if (cells[i].IsEmpty())
                continue;
            frames[i] = CBitmap::Create(cells[i].Width(), cells[i].Height());
            CPainter framePainter(*frames[i]);
            ASSERT_TRUE(framePainter.Copy(frames[i]->Bounds(), *src, cells[i]));
            framePointers[i] = frames[i].get();
        }
        BitmapPtr framed = gfxtest::Solid(16, 12, {0, 0, 0, 0});
        CPainter framePainter(*framed);
        EXPECT_TRUE(framePainter.BlendNineFrames(c.dst, framePointers));
        gfxtest::ExpectPixelsNear(*framed, *expected, 0);
    }
}

TEST(Painter, NineSliceRefusesBordersThatDoNotFit) {
    const BitmapPtr src = NineCellSource(6, 6, {2, 2, 2, 2});
    const struct {
        const char* name;
        RegionRect srcRect;
        Insets insets;
    } cases[] = {
        {"too wide", {0, 0, 6, 6}, {4, 0, 3, 0}},
        {"too tall", {0, 0, 6, 6}, {0, 5, 0, 2}},
        {"negative", {0, 0, 6, 6}, {-1, 0, 0, 0}},
        {"source outside", {2, 2, 8, 8}, {1, 1, 1, 1}},
        {"empty source", {2, 2, 2, 6}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapPtr target = gfxtest::Solid(16, 12, {0, 0, 0, 0});
        CPainter painter(*target);
        // Borders adding up to more than the source (4 and 3 on 6), a negative border, a source
        // rectangle past its 6 x 6 bitmap, or an empty one must make BlendNineSlice refuse and
        // leave the target fully transparent.
        EXPECT_FALSE(painter.BlendNineSlice({0, 0, 16, 12}, *src, c.srcRect, c.insets));
        gfxtest::ExpectPixelsNear(*target, *gfxtest::Solid(16, 12, {0, 0, 0, 0}), 0);
    }
}

}  // namespace
