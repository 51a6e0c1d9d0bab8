/*
 * Decodes a PNG held in memory into BGRA pixels with libpng. Decode checks the signature, then
 * sets the read cursor and the side limit. DecodeRows then creates the libpng reader, whose read
 * callback takes bytes from that cursor; each libpng error jumps back to DecodeRows's setjmp
 * point. Rows are read into member buffers and then converted pixel by pixel. Whether decoding
 * succeeds or fails, Decode frees those buffers and drops the cursor, and the public fields end up
 * either filled or empty.
 */
#include "skin/png_image.h"

#include <png.h>

#include <algorithm>
#include <cstring>

// Befriended by PngImage, so the static callback can reach the private cursor through the io
// pointer that DecodeRows registers.
struct PngReadAccess {
    // Hands out the in-memory bytes in order; asking beyond the end is a decoder error.
    static void Read(png_structp png, png_bytep out, png_size_t count) {
        auto* image = static_cast<PngImage*>(png_get_io_ptr(png));
        // The check compares against the remaining byte count, so position plus count is never
        // formed and cannot overflow; png_error does not return, it ends in ErrorToJump.
        if (count > image->inputSize_ - image->inputPosition_)
            png_error(png, "read past end");
        std::memcpy(out, image->input_ + image->inputPosition_, count);
        image->inputPosition_ += count;
    }
};

namespace {

// A PNG signature is 8 bytes, so shorter input is refused before libpng is set up.
constexpr size_t kSignatureSize = 8;
// Enough for any theme image; stops a forged header from claiming gigabytes.
constexpr size_t kMaxDecodedBytes = size_t(256) << 20;

// Warnings are dropped. Errors become a long jump, so every libpng error ends in the setjmp branch
// of DecodeRows.
void SilentWarning(png_structp, png_const_charp) {}
void ErrorToJump(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

}  // namespace

bool PngImage::Decode(const uint8_t* data, size_t size, uint32_t maxSide) {
    // The earlier image is cleared first, so any early return leaves no image.
    loaded = false;
    width = height = 0;
    pixels.clear();
    if (!data || size < kSignatureSize || png_sig_cmp(data, 0, kSignatureSize) != 0)
        return false;
    input_ = data;
    inputSize_ = size;
    inputPosition_ = 0;
    // The caller's limit can only tighten kMaxSide: a request of 20000 becomes 16384.
    maxSide_ = std::min(maxSide, kMaxSide);
    bool ok = DecodeRows();
    // Runs on success and on failure alike; shrink_to_fit gives back the row memory, which can
    // reach the 256 MiB cap.
    rows_.clear();
    rows_.shrink_to_fit();
    rowPointers_.clear();
    input_ = nullptr;
    if (!ok) {
        width = height = 0;
        pixels.clear();
        return false;
    }
    loaded = true;
    return true;
}

// Only plain values live in this frame across setjmp; everything that grows is a member, so a
// long jump out of libpng leaves nothing half-built on the stack.
bool PngImage::DecodeRows() {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, SilentWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // setjmp returns nonzero when a later libpng call fails; both structs are destroyed there.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // With these limits, png_read_info fails on a header wider or taller than maxSide_ before any
    // row buffer exists.
    png_set_user_limits(png, maxSide_, maxSide_);
    png_set_read_fn(png, this, &PngReadAccess::Read);
    png_read_info(png, info);

    // Expansion turns palette images into RGB, gray below 8 bits into 8 bits, and tRNS
    // transparency into alpha. This leaves only the four color types checked below.
    png_set_expand(png);
    // 16-bit samples are reduced to 8 bits rather than refused.
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    // Interlaced images come out deinterlaced because png_read_image reads every pass into the
    // full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const int channels = png_get_channels(png, info);
    const bool knownType = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB ||
                           colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                           colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    // Refuses anything the transforms left in another form and caps both buffers at 256 MiB. For
    // example, 8192 x 8192 RGBA needs 8192*8192*4 = 268435456 bytes, which equals the cap and is
    // accepted. The rowBytes check keeps the conversion loop within each row.
    if (!knownType || png_get_bit_depth(png, info) != 8 || w == 0 || h == 0 ||
        rowBytes < size_t(w) * size_t(channels) || rowBytes * h > kMaxDecodedBytes ||
        size_t(w) * h * 4 > kMaxDecodedBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    // One zero-filled block holds all the rows; rowPointers_ index into it, so it must not be
    // resized while they are in use.
    rows_.assign(rowBytes * h, 0);
    rowPointers_.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rowPointers_[y] = rows_.data() + size_t(y) * rowBytes;
    png_read_image(png, rowPointers_.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // w and h are at most maxSide_ (16384) by the user limits, so they fit in int32.
    width = int32_t(w);
    height = int32_t(h);
    pixels.assign(size_t(w) * h * 4, 0);
    uint8_t* out = pixels.data();
    for (png_uint_32 y = 0; y < h; ++y) {
        const uint8_t* in = rowPointers_[y];
        for (png_uint_32 x = 0; x < w; ++x, out += 4) {
            // PNG stores samples red first, and the output stores blue first, so the first and
            // third channels swap. Gray is copied into all three color channels, and alpha is 255
            // when the source has none.
            switch (colorType) {
                case PNG_COLOR_TYPE_GRAY:
                    out[0] = out[1] = out[2] = in[0];
                    out[3] = 255;
                    in += 1;
                    break;
                case PNG_COLOR_TYPE_RGB:
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = 255;
                    in += 3;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    out[0] = out[1] = out[2] = in[0];
                    out[3] = in[1];
                    in += 2;
                    break;
                default:  // RGBA
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                    in += 4;
                    break;
            }
        }
    }
    return true;
}
