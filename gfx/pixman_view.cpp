/*
 * Wraps bitmaps and solid colours as pixman images without copying pixels, so pixman composites
 * straight into and out of bitmap memory. PixmanImage owns one reference and drops it on
 * destruction or move-assignment, leaving a moved-from wrapper null.
 */
#include "gfx/pixman_view.h"

#include <utility>

namespace gfx::detail {

PixmanImage& PixmanImage::operator=(PixmanImage&& other) noexcept {
    if (this != &other) {
        // The old reference is dropped before taking the other's, and the self-check keeps a
        // self-move from dropping the only reference.
        if (image_)
            pixman_image_unref(image_);
        image_ = std::exchange(other.image_, nullptr);
    }
    return *this;
}

PixmanImage::~PixmanImage() {
    if (image_)
        pixman_image_unref(image_);
}

PixmanImage ViewOf(const CBitmap& bitmap, const RegionRect& rect, bool opaque) {
    // pixman never writes to a source image; the cast only satisfies its signature.
    auto* first =
        reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bitmap.Pixel(rect.left, rect.top)));
    // The image starts at rect's top-left pixel but keeps the bitmap's stride, so each row of the
    // view steps over the bitmap's full rows.
    return PixmanImage(pixman_image_create_bits(opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8,
                                                rect.Width(), rect.Height(), first,
                                                bitmap.Stride()));
}

PixmanImage TargetOf(CBitmap& bitmap, const Clip& clip) {
    const RegionRect limit = Intersect(bitmap.Bounds(), clip.rect);
    if (limit.IsEmpty())
        return {};
    CRegion area(limit);
    if (clip.region)
        area.Intersect(*clip.region);
    if (area.IsEmpty())
        return {};
    // The destination covers the whole bitmap and relies on the clip region, so callers composite
    // at target coordinates unchanged.
    PixmanImage image(pixman_image_create_bits(PIXMAN_a8r8g8b8, bitmap.Width(), bitmap.Height(),
                                               reinterpret_cast<uint32_t*>(bitmap.Row(0)),
                                               bitmap.Stride()));
    if (!image || !pixman_image_set_clip_region32(image.get(), area.Native()))
        return {};
    return image;
}

PixmanImage SolidOf(Color color) {
    // 8-bit channels to pixman's 16-bit ones, premultiplied.
    auto premultiplied = [&](uint8_t c) {
        // Premultiplies with rounding and widens by 257, which maps 255 to 65535: c 255 at a 128
        // gives (32640 + 127) / 255 = 128, then 32896.
        return uint16_t((uint32_t(c) * color.a + 127) / 255 * 257);
    };
    const pixman_color_t value{premultiplied(color.r), premultiplied(color.g),
                               premultiplied(color.b), uint16_t(color.a * 257)};
    return PixmanImage(pixman_image_create_solid_fill(&value));
}

}  // namespace gfx::detail
