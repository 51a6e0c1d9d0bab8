/*
 * Checks SliceTexture, which cuts a texture into one bitmap per connected blob of non-background
 * pixels. FromArt turns rows of characters into a bitmap where '.' and each letter get distinct
 * opaque colours, and ToArt turns each returned frame back into characters, so every case reads as
 * a picture. Frames come in raster order of each blob's first pixel, pixels meeting only at a
 * corner stay apart, and more than 254 blobs yield no frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin/texture_slices.h"

namespace {

// A texture drawn as text: '.' is the background (top-left) colour, each other letter an opaque
// colour of its own.
BitmapPtr FromArt(const std::vector<std::string>& rows) {
    BitmapPtr bitmap = CBitmap::Create(int32_t(rows[0].size()), int32_t(rows.size()));
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            const char c = rows[size_t(y)][size_t(x)];
            uint8_t* p = bitmap->Pixel(x, y);
            p[0] = uint8_t(c);
            // The green byte also differs between '.' and the letters, so the background never
            // shares a colour with a letter.
            p[1] = c == '.' ? 0 : 40;
            p[2] = 7;
            p[3] = 255;
        }
    }
    return bitmap;
}

// A frame back as text: its letters, and ' ' where it is transparent black.
std::vector<std::string> ToArt(const CBitmap& frame) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < frame.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < frame.Width(); ++x) {
            const uint8_t* p = frame.Pixel(x, y);
            // A transparent black pixel is printed as a space, so a frame's holes show as spaces.
            row += p[3] == 0 && p[0] == 0 ? ' ' : char(p[0]);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(TextureFrames, BlobsBecomeFramesInTheOrderOfTheirFirstPixel) {
    struct Case {
        const char* name;
        std::vector<std::string> texture;
        std::vector<std::vector<std::string>> frames;
    };
    const Case cases[] = {
        {"raster order, not size or column",
         {"......", "...bb.", ".a....", ".aa.c."},
         {{"bb"}, {"a ", "aa"}, {"c"}}},
        {"a U shape joins into one frame",
         {".....", ".a.b.", ".a.b.", ".aaa."},
         {{"a b", "a b", "aaa"}}},
        {"pixels touching only at a corner are apart", {"....", ".a..", "..b."}, {{"a"}, {"b"}}},
        {"one blob of several colours", {"....", ".ab.", "..c."}, {{"ab", " c"}}},
        {"only background", {"...", "..."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BitmapPtr> frames = SliceTexture(*FromArt(c.texture));
        ASSERT_EQ(frames.size(), c.frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(ToArt(*frames[i]), c.frames[i]) << "frame " << i;
    }
}

TEST(TextureFrames, MoreThan254BlobsGiveNoFrames) {
    // Dots on every other column of one row: each is a blob of its own.
    auto dots = [](size_t count) {
        // A background row above, and an 'a' on every odd column, so each dot is kept apart by a
        // background pixel: 254 dots make 509 columns.
        std::string row(2 * count + 1, '.');
        for (size_t i = 0; i < count; ++i)
            row[2 * i + 1] = 'a';
        return std::vector<std::string>{std::string(row.size(), '.'), row};
    };
    EXPECT_EQ(SliceTexture(*FromArt(dots(254))).size(), 254u);
    EXPECT_TRUE(SliceTexture(*FromArt(dots(255))).empty());
}

}  // namespace
