/*
 * Checks that a PNG is turned into a big and a small window icon with its colour kept and alpha
 * opaque, and that PNGs that are too large, cut short, not PNG at all or empty yield no icons.
 * GreyPng builds the input images with the test PNG writer.
 */
#include "skin/window_icons.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/skin/test_png_writer.h"

namespace {

// A grey image of the given sides, one byte a pixel.
std::vector<uint8_t> GreyPng(uint32_t width, uint32_t height, uint8_t grey) {
    pngtest::PngShape shape;
    shape.width = width;
    shape.height = height;
    shape.colorType = PNG_COLOR_TYPE_GRAY;
    // Grey colour type takes one byte a pixel, so rows holds width*height bytes; the size_t cast
    // keeps the product from wrapping in 32 bits.
    shape.rows.assign(size_t(width) * height, grey);
    return pngtest::Encode(shape);
}

// Index 0 is checked against the big side and index 1 against the small one. The centre pixel's
// first byte keeps the grey 200 and its fourth byte is 255.
TEST(WindowIcons, AnImageBecomesTheBigAndTheSmallIconInItsColour) {
    const std::vector<BitmapPtr> icons = WindowIconsFromPng(GreyPng(48, 48, 200));
    ASSERT_EQ(icons.size(), 2u);
    const int32_t sides[] = {kBigWindowIconSide, kSmallWindowIconSide};
    for (size_t i = 0; i < icons.size(); ++i) {
        ASSERT_TRUE(icons[i]);
        EXPECT_EQ(icons[i]->Width(), sides[i]);
        EXPECT_EQ(icons[i]->Height(), sides[i]);
        const uint8_t* middle = icons[i]->Pixel(sides[i] / 2, sides[i] / 2);
        EXPECT_EQ(middle[0], 200);
        EXPECT_EQ(middle[3], 255);
    }
}

struct IconSourceCase {
    const char* what;
    std::vector<uint8_t> png;
    bool taken;
};

// kMaxWindowIconSourceSide bounds each side: exactly the limit is taken, one pixel more is
// refused, and so is a height of four times the limit.
TEST(WindowIcons, ImagesTooLargeOrBrokenLeaveTheWindowWithoutIcons) {
    std::vector<uint8_t> truncated = GreyPng(48, 48, 200);
    truncated.resize(truncated.size() / 2);
    const uint32_t limit = kMaxWindowIconSourceSide;
    const std::vector<IconSourceCase> cases = {
        {"as wide as allowed", GreyPng(limit, 1, 9), true},
        {"one pixel too wide", GreyPng(limit + 1, 1, 9), false},
        {"far too tall", GreyPng(1, 4 * limit, 9), false},
        {"cut short", truncated, false},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, false},
        {"empty", {}, false},
    };
    for (const IconSourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the table itself: a writer that produced no bytes would otherwise make a row pass
        // merely as "refused".
        ASSERT_EQ(c.png.empty(), std::string(c.what) == "empty") << "the fixture was not made";
        EXPECT_EQ(WindowIconsFromPng(c.png).size(), c.taken ? 2u : 0u);
    }
}

}  // namespace
