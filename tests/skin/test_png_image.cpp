/*
 * Checks PngImage::Decode against PNGs built in memory by pngtest::Encode. Every colour type and
 * depth must end up as 8-bit BGRA rows, top to bottom, with straight alpha and with width and
 * height set. Truncated, corrupted or oversized input must fail and leave the image unloaded with
 * no pixels.
 */
#include "skin/png_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/skin/test_png_writer.h"

// Fixture rows name only the fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using pngtest::Encode;
using pngtest::PngShape;
using Pixels = std::vector<uint8_t>;

// One fixture: the PNG to build and the BGRA bytes Decode must produce from it.
struct DecodeCase {
    const char* what;
    PngShape shape;
    Pixels expected;  // BGRA
};

TEST(PngImage, ConvertsEveryColourTypeToBgra) {
    // Worked values: RGBA 10,20,30,40 swaps red and blue to 30,20,10,40; the 2-bit byte 00 01 10
    // 11 holds four samples scaled by 85 to 0, 85, 170, 255; palette alpha {0,128} covers indexes
    // 0 and 1, leaving index 2 opaque; 16-bit samples keep their high byte, so 0x1234 gives 0x12.
    const std::vector<DecodeCase> cases = {
        {"RGBA keeps alpha, not premultiplied",
         {2, 1, PNG_COLOR_TYPE_RGBA, 8, {10, 20, 30, 40, 200, 100, 50, 0}},
         {30, 20, 10, 40, 50, 100, 200, 0}},
        {"RGB is opaque",
         {2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}},
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"8-bit grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 77}}, {0, 0, 0, 255, 77, 77, 77, 255}},
        {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 12}}, {90, 90, 90, 12}},
        {"2-bit grey expands to opaque 8-bit grey",
         {4, 1, PNG_COLOR_TYPE_GRAY, 2, {0b00011011}},
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"palette with transparency chunk takes the palette's alpha",
         {3,
          1,
          PNG_COLOR_TYPE_PALETTE,
          8,
          {0, 1, 2},
          {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
          {0, 128}},
         {0, 0, 255, 0, 0, 255, 0, 128, 255, 0, 0, 255}},
        {"palette without transparency is opaque",
         {1, 1, PNG_COLOR_TYPE_PALETTE, 8, {0}, {{9, 8, 7}}},
         {7, 8, 9, 255}},
        {"grey with a transparent value",
         {2, 1, PNG_COLOR_TYPE_GRAY, 8, {5, 6}, {}, {}, true, 5},
         {5, 5, 5, 0, 6, 6, 6, 255}},
        {"16-bit RGBA is reduced to 8 bits",
         {1, 1, PNG_COLOR_TYPE_RGBA, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF}},
         {0x9A, 0x56, 0x12, 0xFF}},
        {"interlaced rows come out top to bottom",
         {1, 3, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3}, {}, {}, false, 0, true},
         {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> png = Encode(c.shape);
        ASSERT_FALSE(png.empty());
        PngImage image;
        ASSERT_TRUE(image.Decode(png));
        EXPECT_TRUE(image.loaded);
        EXPECT_EQ(image.width, int32_t(c.shape.width));
        EXPECT_EQ(image.height, int32_t(c.shape.height));
        EXPECT_EQ(image.pixels, c.expected);
    }
}

// An RGBA image of width*height pixels whose bytes run i*7 modulo 256, so neighbouring bytes
// differ.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height) {
    PngShape shape{width, height, PNG_COLOR_TYPE_RGBA, 8, {}};
    for (uint32_t i = 0; i < width * height * 4; ++i)
        shape.rows.push_back(uint8_t(i * 7));
    return Encode(shape);
}

TEST(PngImage, DamagedDataFailsCleanly) {
    const std::vector<uint8_t> good = Gradient(8, 8);
    PngImage image;
    // The intact image must decode, so the failures below come from the damage alone.
    ASSERT_TRUE(image.Decode(good));

    // Every truncation, from inside the signature to just before the end chunk's last byte.
    for (size_t length = 0; length + 1 < good.size(); ++length) {
        PngImage cut;
        // length stops one byte short of the whole file, so every cut misses at least the last
        // byte of the end chunk.
        ASSERT_FALSE(cut.Decode(good.data(), length)) << length;
        ASSERT_FALSE(cut.loaded);
        ASSERT_TRUE(cut.pixels.empty());
    }
    // A flipped bit in each chunk's body or CRC: libpng's CRC check rejects all of them.
    for (size_t at = 8; at < good.size(); at += 5) {
        std::vector<uint8_t> damaged = good;
        // Starts past the 8-byte signature and steps by 5, so the flips land in lengths, types,
        // data and CRCs across the chunks.
        damaged[at] ^= 0x10;
        PngImage bad;
        EXPECT_FALSE(bad.Decode(damaged)) << at;
        EXPECT_FALSE(bad.loaded) << at;
        EXPECT_TRUE(bad.pixels.empty()) << at;
    }
    std::vector<uint8_t> notPng(64, 0x42);
    EXPECT_FALSE(image.Decode(notPng));
    EXPECT_FALSE(image.loaded);  // a failed decode drops the earlier image too
    // A failed decode also resets the size to 0.
    EXPECT_EQ(image.width, 0);
    // A null buffer with a non-zero length must be refused.
    EXPECT_FALSE(image.Decode(nullptr, 100));
}

TEST(PngImage, HugeDeclaredSizeIsRefusedBeforeAllocating) {
    std::vector<uint8_t> png = Gradient(1, 1);
    // IHDR starts at byte 16: width then height, followed by the chunk CRC at 29.
    auto put32 = [&](size_t at, uint32_t v) {
        // Writes v big-endian, the byte order PNG uses for its integers.
        for (int i = 0; i < 4; ++i)
            png[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // 100000 by 100000 RGBA pixels would need 40e9 bytes.
    put32(16, 100000);
    put32(20, 100000);
    // The CRC covers the chunk type and the 13 data bytes, 17 bytes from offset 12, so the header
    // stays valid and only its size can cause the refusal.
    put32(29, uint32_t(crc32(crc32(0, nullptr, 0), png.data() + 12, 17)));
    PngImage image;
    EXPECT_FALSE(image.Decode(png));
}

}  // namespace
