/*
 * Exercises LoadSkinImage, which reads a picture named by an element attribute from an archive
 * under a theme folder and tries the name with the language prefix before the plain one. The tests
 * separate three outcomes. A missing attribute or file returns false and keeps the caller's
 * bitmap. An undecodable file returns false and clears it. An img_a mask sets alpha from its blue
 * channel; when the mask is unusable, the load fails but the picture stays. The last test uses the
 * overload without an archive, which the process-wide archive serves.
 */
#include "skin/skin_image.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "skin/archive_helper.h"
#include "tests/skin/test_png_writer.h"

namespace {

// A solid RGBA image of one colour.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, uint8_t red, uint8_t alpha = 255) {
    // Rows hold four bytes per pixel in red, green, blue, alpha order, so each image is one colour
    // set in red only.
    pngtest::PngShape shape;
    shape.width = width;
    shape.height = height;
    for (uint32_t i = 0; i < width * height; ++i)
        shape.rows.insert(shape.rows.end(), {red, 0, 0, alpha});
    return pngtest::Encode(shape);
}

class SkinImage : public testing::Test {
protected:
    void SetUp() override {
        // Each file gets its own red value (100 plain, 200 with en_, 10 at the archive root), so
        // the value read back shows which file was chosen.
        archive_.Put("theme_plumo\\buttons\\ok.png", Png(2, 1, 100));
        archive_.Put("theme_plumo\\buttons\\en_ok.png", Png(2, 1, 200));
        archive_.Put("theme_plumo\\buttons\\plain.png", Png(2, 1, 50));
        archive_.Put("theme_plumo\\buttons\\mask.png", Png(2, 1, 0));  // blue 0: fully masked
        archive_.Put("theme_plumo\\buttons\\wide_mask.png", Png(3, 1, 0));
        archive_.Put("theme_plumo\\buttons\\broken.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
        archive_.Put("ok.png", Png(2, 1, 10));  // outside the theme folder
    }

    // Loads attribute "img" of an element with the given attributes.
    bool Load(const std::vector<std::pair<const char*, const char*>>& attributes, BitmapPtr& bitmap,
              const std::string& prefix = "en_") {
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* element = document.NewElement("button");
        for (const auto& [name, value] : attributes)
            element->SetAttribute(name, value);
        // The theme folder and the prefix go in as one braced pair; the element lives only during
        // this call.
        return LoadSkinImage(archive_, {"theme_plumo\\", prefix}, element, "img", bitmap);
    }

    static int Red(const BitmapPtr& bitmap) { return bitmap->Pixel(0, 0)[2]; }

    CArchiveHelperRar archive_;
};

// de_ok.png does not exist, so the de_ prefix falls back to ok.png; an empty prefix reads the
// plain file directly.
TEST_F(SkinImage, LocalizedFileComesFirstThenThePlainOne) {
    BitmapPtr bitmap;
    ASSERT_TRUE(Load({{"img", "buttons\\ok.png"}}, bitmap));
    EXPECT_EQ(Red(bitmap), 200);
    ASSERT_TRUE(Load({{"img", "buttons\\ok.png"}}, bitmap, "de_"));
    EXPECT_EQ(Red(bitmap), 100);
    ASSERT_TRUE(Load({{"img", "buttons\\plain.png"}}, bitmap));
    EXPECT_EQ(Red(bitmap), 50);
    ASSERT_TRUE(Load({{"img", "buttons\\ok.png"}}, bitmap, ""));
    EXPECT_EQ(Red(bitmap), 100);
    EXPECT_EQ(LocalizedImageName("ok.png", "en_"), "en_ok.png");
    EXPECT_EQ(LocalizedImageName("a\\b\\ok.png", "en_"), "a\\b\\en_ok.png");
}

TEST_F(SkinImage, MissingNameOrFileLeavesThePreviousBitmap) {
    const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
        {},
        {{"img", ""}},
        {{"img", "buttons\\missing.png"}},
        {{"img", "Buttons\\ok.png"}},  // lookups are exact
        {{"other", "buttons\\ok.png"}},
    };
    for (const auto& attributes : cases) {
        // The pointer is compared, not the pixels, so any replacement fails the check, even one
        // with an equal picture.
        BitmapPtr bitmap = CBitmap::Create(1, 1);
        CBitmap* before = bitmap.get();
        EXPECT_FALSE(Load(attributes, bitmap));
        EXPECT_EQ(bitmap.get(), before);
    }
}

TEST_F(SkinImage, UndecodableFileEmptiesTheBitmap) {
    BitmapPtr bitmap = CBitmap::Create(1, 1);
    EXPECT_FALSE(Load({{"img", "buttons\\broken.png"}}, bitmap));
    EXPECT_FALSE(bitmap);
}

// A blue 0 in the mask gives alpha 0, and the colour bytes of that pixel read 0 as well.
TEST_F(SkinImage, MaskSetsAlphaFromItsBlueChannel) {
    BitmapPtr bitmap;
    ASSERT_TRUE(Load({{"img", "buttons\\plain.png"}, {"img_a", "buttons\\mask.png"}}, bitmap));
    EXPECT_EQ(bitmap->Pixel(1, 0)[3], 0);
    EXPECT_EQ(Red(bitmap), 0);
}

// A mask one pixel wider than the picture, a missing mask and an undecodable one all return false,
// yet the picture stays opaque red 50.
TEST_F(SkinImage, UnusableMaskFailsButKeepsTheImage) {
    for (const char* mask :
         {"buttons\\wide_mask.png", "buttons\\nothing.png", "buttons\\broken.png"}) {
        SCOPED_TRACE(mask);
        BitmapPtr bitmap;
        EXPECT_FALSE(Load({{"img", "buttons\\plain.png"}, {"img_a", mask}}, bitmap));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(Red(bitmap), 50);
        EXPECT_EQ(bitmap->Pixel(0, 0)[3], 255);
    }
}

TEST_F(SkinImage, ProcessWideArchiveServesTheLoad) {
    singleton_ptr<CArchiveHelperRar> shared;
    shared->Put("theme_plumo\\bg.png", Png(1, 1, 77));
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement("form");
    element->SetAttribute("img", "bg.png");
    BitmapPtr bitmap;
    ASSERT_TRUE(LoadSkinImage({"theme_plumo\\", ""}, element, "img", bitmap));
    EXPECT_EQ(Red(bitmap), 77);
}

}  // namespace
