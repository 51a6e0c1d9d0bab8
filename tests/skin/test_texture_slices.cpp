// Cutting textures into frames: blob order, shapes that join late, what each frame holds, and
// the label limit.
#include "skin/texture_slices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gfx/pixel_fixtures.h"

namespace {

using gfxtest::Pixel;
using Art = std::vector<std::string>;

constexpr Pixel kBackground{10, 20, 30, 255};

Pixel LetterPixel(char c) {
    return {uint8_t(c), uint8_t(c * 3), 7, 255};
}

// A texture drawn as text: '.' is the background, every other letter an opaque colour of its own.
BitmapPtr FromArt(const Art& rows) {
    BitmapPtr bitmap = CBitmap::Create(int32_t(rows[0].size()), int32_t(rows.size()));
    for (int32_t y = 0; y < bitmap->Height(); ++y)
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            const char c = rows[size_t(y)][size_t(x)];
            const Pixel p = c == '.' ? kBackground : LetterPixel(c);
            std::copy(p.begin(), p.end(), bitmap->Pixel(x, y));
        }
    return bitmap;
}

// A frame as text: '.' for transparent black, else the letter whose colour it holds.
Art ToArt(const CBitmap& frame) {
    Art rows;
    for (int32_t y = 0; y < frame.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < frame.Width(); ++x) {
            const Pixel p = gfxtest::At(frame, x, y);
            row += p == Pixel{0, 0, 0, 0} ? '.' : char(p[0]);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(SliceTexture, FramesAreTheBlobsInRasterOrderOfTheirFirstPixel) {
    struct Case {
        const char* name;
        Art texture;
        std::vector<Art> frames;
    };
    const Case cases[] = {
        {"four equal rectangles left to right",
         {".............", ".AA.BB.CC.DD.", ".AA.BB.CC.DD.", "............."},
         {{"AA", "AA"}, {"BB", "BB"}, {"CC", "CC"}, {"DD", "DD"}}},
        {"a blob that starts higher comes first however far right",
         {"....B.", ".A..B.", ".A...."},
         {{"B", "B"}, {"A", "A"}}},
        // The U gets two labels that meet only on its last row; the C inside its box is a blob
        // of its own and transparent in the U's frame; touching colours form one blob.
        {"a shape joined late is one frame holding only its own pixels",
         {".......", ".A.C.A.", ".A...A.", ".AABAA."},
         {{"A...A", "A...A", "AABAA"}, {"C"}}},
        {"arms that meet at the bottom right are one frame",
         {"...B.", ".A.B.", ".AAB."},
         {{"..B", "A.B", "AAB"}}},
        {"only background", {"...", "..."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Art> frames;
        for (const BitmapPtr& frame : SliceTexture(*FromArt(c.texture)))
            frames.push_back(ToArt(*frame));
        EXPECT_EQ(frames, c.frames);
    }
}

// The shapes themes use: one row of 4 state frames, one row of 8 check box frames, and four
// nine-slice grids (36 frames) stacked one state below the other.
TEST(SliceTexture, StateLayoutsGiveTheirFramesInOrder) {
    struct Case {
        int32_t columns;
        int32_t rows;
    };
    for (const Case& c : {Case{4, 1}, Case{8, 1}, Case{3, 12}}) {
        SCOPED_TRACE(::testing::Message() << c.columns << "x" << c.rows);
        BitmapPtr texture = gfxtest::Solid(c.columns * 4 + 1, c.rows * 3 + 1, kBackground);
        for (int32_t row = 0; row < c.rows; ++row)
            for (int32_t column = 0; column < c.columns; ++column) {
                const Pixel p = LetterPixel(char('0' + row * c.columns + column));
                // Frames of different sizes, so a frame's size tells which one it is.
                const int32_t width = 1 + column % 3;
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        std::copy(p.begin(), p.end(),
                                  texture->Pixel(1 + column * 4 + x, 1 + row * 3 + y));
            }
        const std::vector<BitmapPtr> frames = SliceTexture(*texture);
        ASSERT_EQ(frames.size(), size_t(c.columns * c.rows));
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(gfxtest::At(*frames[i], 0, 0), LetterPixel(char('0' + i))) << i;
            EXPECT_EQ(frames[i]->Width(), 1 + int32_t(i) % c.columns % 3) << i;
        }
    }
}

TEST(SliceTexture, MoreThan254LabelsYieldNoFrames) {
    for (const int32_t blobs : {254, 255}) {
        SCOPED_TRACE(blobs);
        BitmapPtr texture = gfxtest::Solid(blobs * 2 + 1, 1, kBackground);
        const Pixel blob = LetterPixel('x');
        for (int32_t i = 0; i < blobs; ++i)
            std::copy(blob.begin(), blob.end(), texture->Pixel(1 + i * 2, 0));
        EXPECT_EQ(SliceTexture(*texture).size(), blobs == 254 ? 254u : 0u);
    }
}

}  // namespace
