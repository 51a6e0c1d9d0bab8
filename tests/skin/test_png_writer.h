/*
 * Builds a PNG in memory through libpng's write API: Append is installed as the write callback and
 * appends each block to the vector given as the I/O pointer, and NoFlush does nothing. Any libpng
 * error jumps back to the setjmp in Encode, which frees the write struct and returns an empty
 * vector that callers test for.
 */
#pragma once
// Encodes small PNG fixtures with libpng: any colour type and bit depth, optional palette and
// transparency chunk. Samples are given already packed as libpng expects for the depth.
#include <png.h>

#include <cstdint>
#include <vector>

namespace pngtest {

// palette and paletteAlpha go into PLTE and tRNS only when non-empty; greyTransparent adds a tRNS
// grey value instead.
struct PngShape {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    std::vector<uint8_t> rows;  // height rows of packed samples, no padding between rows
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    bool greyTransparent = false;
    uint16_t transparentGrey = 0;
    bool interlaced = false;
};

inline void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void NoFlush(png_structp) {}

inline std::vector<uint8_t> Encode(const PngShape& shape) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, shape.colorType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!shape.palette.empty())
        png_set_PLTE(png, info, shape.palette.data(), int(shape.palette.size()));
    if (!shape.paletteAlpha.empty())
        png_set_tRNS(png, info, shape.paletteAlpha.data(), int(shape.paletteAlpha.size()), nullptr);
    if (shape.greyTransparent) {
        png_color_16 grey{};
        grey.gray = shape.transparentGrey;
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    // Row length is derived: 2 RGB pixels in one row give 6 bytes / 1 row = 6, so rows must split
    // evenly into height rows.
    const size_t rowBytes = shape.rows.size() / shape.height;
    std::vector<png_bytep> rows(shape.height);
    for (uint32_t y = 0; y < shape.height; ++y)
        rows[y] = const_cast<png_bytep>(shape.rows.data() + y * rowBytes);
    // png_write_image runs the Adam7 passes itself when interlaced is set.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace pngtest
