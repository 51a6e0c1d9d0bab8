/*
 * Checks the PNG encoder against two decoders. A round trip through the bitmap loader must return
 * premultiplied pixels unchanged. A direct decode must show that the file holds straight,
 * un-premultiplied colour. EveryPremultipliedPixel supplies an exhaustive input for the round
 * trip.
 */
#include "gfx/png_writer.h"

#include <gtest/gtest.h>

#include "skin/bitmap.h"
#include "skin/png_image.h"
#include "tests/gfx/pixel_fixtures.h"

namespace {

// Every pixel a premultiplication can produce: each alpha with colours 0..255 premultiplied.
BitmapPtr EveryPremultipliedPixel() {
    BitmapPtr bitmap = CBitmap::Create(256, 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            // The column is the colour value and the row is the alpha. Each row therefore pairs
            // 256 colour ramps with one alpha, and the three channels get different ramps.
            uint8_t* p = bitmap->Pixel(c, a);
            p[0] = uint8_t(c);
            p[1] = uint8_t(255 - c);
            p[2] = uint8_t(c / 2);
            p[3] = uint8_t(a);
        }
    // Premultiplying last leaves only values that a premultiplication can actually produce for
    // each row's alpha.
    PremultiplyAlpha(bitmap.get());
    return bitmap;
}

TEST(PngEncode, LoadingTheBytesGivesBackEveryPixel) {
    for (const BitmapPtr& original : {EveryPremultipliedPixel(), gfxtest::Pattern(5, 3, 1)}) {
        const std::vector<uint8_t> bytes = EncodePng(*original);
        ASSERT_FALSE(bytes.empty());
        const BitmapPtr loaded = LoadBitmapFromMemory(bytes.data(), bytes.size());
        ASSERT_TRUE(loaded);
        // The tolerance is zero, so every premultiplied value must come back exactly after
        // encoding straight colour and premultiplying again on load.
        gfxtest::ExpectPixelsNear(*loaded, *original, 0);
    }
}

TEST(PngEncode, StoresStraightColour) {
    BitmapPtr bitmap = CBitmap::Create(3, 1);
    const uint8_t pixels[] = {0, 0, 255, 255, 50, 25, 0, 128, 9, 9, 9, 0};
    std::copy(std::begin(pixels), std::end(pixels), bitmap->Bits().begin());
    const std::vector<uint8_t> bytes = EncodePng(*bitmap);
    PngImage png;
    ASSERT_TRUE(png.Decode(bytes));
    ASSERT_EQ(png.width, 3);
    // Opaque red stays; blue 50 at alpha 128 becomes about 100; alpha 0 stores black.
    EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin(), png.pixels.begin() + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    // The straight value is 50 * 255 / 128, about 99.6, which gives 100 within rounding. Likewise
    // the neighbouring 25 gives about 49.8, hence 50.
    EXPECT_NEAR(png.pixels[4], 100, 1);
    EXPECT_NEAR(png.pixels[5], 50, 1);
    EXPECT_EQ(png.pixels[7], 128);
    EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin() + 8, png.pixels.end()),
              (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
