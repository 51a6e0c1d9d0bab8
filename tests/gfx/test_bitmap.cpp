/*
 * Checks the bitmap helpers: premultiplying alpha, applying an alpha mask, building a region from
 * the pixels whose alpha reaches a threshold, and the bands CRegion keeps its rectangles in. Most
 * cases draw a tiny bitmap from text rows with FromArt and compare raw bytes or the list of region
 * rectangles, written as left, top, right, bottom with right and bottom exclusive.
 */
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the raw bytes so a whole bitmap can be compared with EXPECT_EQ and printed on failure.
std::vector<uint8_t> Bytes(const CBitmap& bitmap) {
    return {bitmap.Bits().begin(), bitmap.Bits().end()};
}

// Builds a bitmap from rows of alpha letters: '#' = 255, '+' = 128, '.' = 0 (colour 200).
BitmapPtr FromArt(const std::vector<std::string>& art) {
    // The width comes from the first row, so every row must be at least that long; the colour
    // stays 200 whatever the alpha, so the result is not premultiplied.
    BitmapPtr bitmap = CBitmap::Create(int32_t(art[0].size()), int32_t(art.size()));
    for (int32_t y = 0; y < bitmap->Height(); ++y)
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            uint8_t* p = bitmap->Pixel(x, y);
            char c = art[size_t(y)][size_t(x)];
            p[0] = p[1] = p[2] = 200;
            p[3] = c == '#' ? 255 : c == '+' ? 128 : 0;
        }
    return bitmap;
}

TEST(Bitmap, PremultiplyScalesColourByAlpha) {
    struct Case {
        uint8_t colour, alpha, expected;
    };
    // Each case is colour, alpha, expected colour: 200 at alpha 128 gives 100, and colour 1 at
    // alpha 1 is expected to stay 1 rather than drop to 0.
    const Case cases[] = {{200, 0, 0}, {255, 0, 0},     {200, 255, 200}, {255, 255, 255},
                          {0, 255, 0}, {200, 128, 100}, {255, 1, 1},     {1, 1, 1}};
    for (const Case& c : cases) {
        BitmapPtr bitmap = CBitmap::Create(1, 1);
        uint8_t* p = bitmap->Pixel(0, 0);
        p[0] = p[1] = p[2] = c.colour;
        p[3] = c.alpha;
        ASSERT_TRUE(PremultiplyAlpha(bitmap.get()));
        EXPECT_EQ(p[0], c.expected) << int(c.colour) << " at alpha " << int(c.alpha);
        EXPECT_EQ(p[2], c.expected);
        EXPECT_EQ(p[3], c.alpha);
    }
    EXPECT_FALSE(PremultiplyAlpha(nullptr));
}

TEST(Bitmap, AlphaMaskUsesTheMaskBlueByte) {
    BitmapPtr bitmap = FromArt({"##"});
    BitmapPtr mask = CBitmap::Create(2, 1);
    mask->Pixel(0, 0)[0] = 0;
    mask->Pixel(1, 0)[0] = 128;
    mask->Pixel(1, 0)[3] = 7;  // only blue counts
    ASSERT_TRUE(ApplyAlphaMask(bitmap.get(), mask.get()));
    // The mask's blue byte becomes the alpha and scales the colour: blue 0 clears the first pixel
    // entirely, and blue 128 turns colour 200 into 100 with alpha 128.
    EXPECT_EQ(Bytes(*bitmap), (std::vector<uint8_t>{0, 0, 0, 0, 100, 100, 100, 128}));

    BitmapPtr other = FromArt({"##"});
    const std::vector<uint8_t> before = Bytes(*other);
    BitmapPtr wide = CBitmap::Create(3, 1);
    BitmapPtr tall = CBitmap::Create(2, 2);
    // A mask of another size, or none at all, is refused and must leave the bitmap byte for byte
    // as it was.
    EXPECT_FALSE(ApplyAlphaMask(other.get(), wide.get()));
    EXPECT_FALSE(ApplyAlphaMask(other.get(), tall.get()));
    EXPECT_FALSE(ApplyAlphaMask(other.get(), nullptr));
    EXPECT_EQ(Bytes(*other), before);
}

std::vector<RegionRect> RectsOf(const std::vector<std::string>& art, uint8_t threshold) {
    BitmapPtr bitmap = FromArt(art);
    std::unique_ptr<CRegion> region;
    EXPECT_TRUE(RegionFromAlpha(bitmap.get(), threshold, &region));
    return region ? region->Rects() : std::vector<RegionRect>{};
}

TEST(Bitmap, RegionFromAlphaMergesRunsAndEqualRows) {
    // Rounded corners: one rectangle per distinct band, not per row.
    EXPECT_EQ(RectsOf({".##.", "####", "####", "####", ".##."}, 255),
              (std::vector<RegionRect>{{1, 0, 3, 1}, {0, 1, 4, 4}, {1, 4, 3, 5}}));
    // Two runs per row, a hole, and a threshold between the alpha levels.
    EXPECT_EQ(RectsOf({"#+.#", "#+.#", "....", "++++"}, 128),
              (std::vector<RegionRect>{{0, 0, 2, 2}, {3, 0, 4, 2}, {0, 3, 4, 4}}));
    // At threshold 255 the '+' pixels no longer count, so the row splits into two single-pixel
    // runs.
    EXPECT_EQ(RectsOf({"#+.#"}, 255), (std::vector<RegionRect>{{0, 0, 1, 1}, {3, 0, 4, 1}}));
    // Threshold 0 takes every pixel.
    EXPECT_EQ(RectsOf({"..", ".."}, 0), (std::vector<RegionRect>{{0, 0, 2, 2}}));
}

TEST(Bitmap, RegionFromAlphaWithoutOpaquePixelsLeavesTheRegion) {
    BitmapPtr clear = FromArt({"...", "..."});
    std::unique_ptr<CRegion> none;
    EXPECT_TRUE(RegionFromAlpha(clear.get(), 1, &none));
    EXPECT_FALSE(none);

    auto existing = std::make_unique<CRegion>(RegionRect{5, 5, 6, 6});
    CRegion* kept = existing.get();
    // With no pixel to add, an existing region keeps both its object and its rectangles.
    EXPECT_TRUE(RegionFromAlpha(clear.get(), 1, &existing));
    EXPECT_EQ(existing.get(), kept);
    EXPECT_EQ(existing->Rects(), (std::vector<RegionRect>{{5, 5, 6, 6}}));
    EXPECT_FALSE(RegionFromAlpha(nullptr, 1, &existing));
}

TEST(Bitmap, RegionFromAlphaAddsToAnExistingRegion) {
    BitmapPtr bitmap = FromArt({"##..", "##.."});
    auto region = std::make_unique<CRegion>(RegionRect{1, 1, 4, 3});
    ASSERT_TRUE(RegionFromAlpha(bitmap.get(), 255, &region));
    // The union is rebuilt as bands: row 0 holds only the bitmap's 0..2, row 1 joins 0..2 with the
    // region's 1..4 into 0..4, and row 2 holds only the region's 1..4.
    EXPECT_EQ(region->Rects(), (std::vector<RegionRect>{{0, 0, 2, 1}, {0, 1, 4, 2}, {1, 2, 4, 3}}));
    EXPECT_TRUE(region->Contains(0, 0));
    EXPECT_TRUE(region->Contains(3, 2));
    EXPECT_FALSE(region->Contains(0, 2));
    EXPECT_FALSE(region->Contains(2, 0));
    EXPECT_EQ(region->Bounds(), (RegionRect{0, 0, 4, 3}));
}

TEST(Region, OverlappingRectanglesBecomeDisjointBands) {
    // The third rectangle has zero width and adds nothing; the overlap of the other two is cut
    // into three bands at y = 2 and y = 4.
    CRegion region = CRegion::FromRects({{0, 0, 4, 4}, {2, 2, 6, 6}, {0, 0, 0, 9}});
    EXPECT_EQ(region.Rects(), (std::vector<RegionRect>{{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}));
    // Touching rectangles of one band join.
    EXPECT_EQ(CRegion::FromRects({{0, 0, 2, 1}, {2, 0, 3, 1}}).Rects(),
              (std::vector<RegionRect>{{0, 0, 3, 1}}));
}

}  // namespace
