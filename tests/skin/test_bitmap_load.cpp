/*
 * Checks that an RGBA PNG loads as a premultiplied BGRA bitmap of stride 8 for two pixels, and
 * that BMP data is refused.
 */
#include "skin/bitmap.h"

#include <gtest/gtest.h>

#include "tests/skin/test_png_writer.h"

namespace {

TEST(Bitmap, LoadFromPngIsPremultiplied) {
    pngtest::PngShape shape{2,  1, PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 128, 10, 20, 30, 255},
                            {}, {}};
    std::vector<uint8_t> png = pngtest::Encode(shape);
    BitmapPtr bitmap = LoadBitmapFromMemory(png.data(), png.size());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Stride(), 8);
    // For example, 200,100,50 at alpha 128 premultiply to 100,50,25 and are stored blue first as
    // 25,50,100,128. The opaque pixel only swaps channel order.
    EXPECT_EQ(std::vector<uint8_t>(bitmap->Bits().begin(), bitmap->Bits().end()),
              (std::vector<uint8_t>{25, 50, 100, 128, 30, 20, 10, 255}));
    const uint8_t bmp[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(LoadBitmapFromMemory(bmp, sizeof bmp));
}

}  // namespace
