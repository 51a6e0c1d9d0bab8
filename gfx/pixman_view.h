#pragma once
// pixman images over our bitmaps, without copying: the compositor's and the text renderer's
// common ground.
#include <pixman.h>

#include "gfx/bitmap.h"
#include "gfx/clip.h"
#include "gfx/color.h"

namespace gfx::detail {

// Owns one reference to a pixman image; null when the image could not be made.
class PixmanImage {
public:
    PixmanImage() = default;
    explicit PixmanImage(pixman_image_t* image) : image_(image) {}
    PixmanImage(PixmanImage&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    PixmanImage& operator=(PixmanImage&& other) noexcept;
    PixmanImage(const PixmanImage&) = delete;
    PixmanImage& operator=(const PixmanImage&) = delete;
    ~PixmanImage();

    pixman_image_t* get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    pixman_image_t* image_ = nullptr;
};

// The pixels of rect (inside the bitmap) as a pixman image; opaque treats every alpha as 255.
PixmanImage ViewOf(const CBitmap& bitmap, const RegionRect& rect, bool opaque = false);
// The whole bitmap as a destination, limited to the clip. A null image when nothing of the
// bitmap lies inside the clip.
PixmanImage TargetOf(CBitmap& bitmap, const Clip& clip);
// A solid colour, premultiplied as pixman expects.
PixmanImage SolidOf(Color color);

}  // namespace gfx::detail
