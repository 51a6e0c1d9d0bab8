/*
 * Turns a premultiplied bitmap into PNG bytes in two passes: first every pixel is unpremultiplied
 * into a straight RGBA buffer, then libpng writes that buffer into a byte vector through a write
 * callback. A libpng error jumps back to the setjmp point, which frees the write structures and
 * returns an empty vector; warnings are ignored.
 */
#include "gfx/png_writer.h"

#include <png.h>

#include <algorithm>

namespace {

// The smallest straight colour c with (a * c + 255) >> 8 == premultiplied.
uint8_t Unpremultiply(uint32_t premultiplied, uint32_t alpha) {
    // Zero alpha gives 0. For premultiplied 64 at alpha 128, wanted is 16129 and the rounded-up
    // quotient is 127, and (128 * 127 + 255) >> 8 gives back 64, while 126 would give 63.
    if (alpha == 0)
        return 0;
    const int64_t wanted = int64_t(premultiplied) * 256 - 255;
    const int64_t c = wanted <= 0 ? 0 : (wanted + alpha - 1) / alpha;
    return uint8_t(std::min<int64_t>(c, 255));
}

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}
void SilentWarning(png_structp, png_const_charp) {}
void ErrorToJump(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

}  // namespace

std::vector<uint8_t> EncodePng(const CBitmap& bitmap) {
    std::vector<uint8_t> rgba(size_t(bitmap.Width()) * size_t(bitmap.Height()) * 4);
    std::vector<png_bytep> rows(size_t(bitmap.Height()));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* out = rgba.data() + size_t(y) * size_t(bitmap.Stride());
        rows[size_t(y)] = out;
        const uint8_t* in = bitmap.Row(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x, in += 4, out += 4) {
            const uint32_t a = in[3];
            // Source bytes are blue, green, red, alpha; they are reordered to RGBA here.
            out[0] = Unpremultiply(in[2], a);
            out[1] = Unpremultiply(in[1], a);
            out[2] = Unpremultiply(in[0], a);
            out[3] = uint8_t(a);
        }
    }

    std::vector<uint8_t> bytes;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, SilentWarning);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when ErrorToJump jumps back after a libpng error; both structures are
    // then freed and any partial bytes are dropped.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Append grows the vector as libpng writes, and NoFlush has nothing to flush because the bytes
    // already sit in memory.
    png_set_write_fn(png, &bytes, Append, NoFlush);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
