/*
 * Implements Blend, Copy and Fill on pixman. Each wraps the destination as a clip-limited target
 * and the source as a view of srcRect, adds an optional solid mask for constant alpha, and issues
 * a single composite call. Stretching is done with a scale transform on the source view rather
 * than by resampling here.
 */
#include "gfx/compose.h"

#include "gfx/pixman_view.h"

namespace gfx {
namespace {

using detail::PixmanImage;

// 16.16 ratio of a source side to a destination side, rounded down: a destination pixel whose
// centre falls exactly on the edge between two source pixels then always takes the first one,
// whether or not the ratio has an exact 16.16 form.
pixman_fixed_t Ratio(int32_t source, int32_t destination) {
    // The value is truncated rather than rounded. For example, source 3 and destination 2 give (3
    // << 16) / 2 = 98304, which is 1.5 in 16.16.
    return pixman_fixed_t((int64_t(source) << 16) / destination);
}

bool Compose(pixman_op_t op, CBitmap& dst, const RegionRect& dstRect, const CBitmap& src,
             const RegionRect& srcRect, bool opaqueSource, uint8_t alpha, Filter filter,
             const Clip& clip) {
    // Intersecting srcRect with the bitmap bounds changes it whenever any part lies outside, so
    // this test rejects partial overlap.
    if (srcRect.IsEmpty() || Intersect(srcRect, src.Bounds()) != srcRect || dstRect.Width() < 0 ||
        dstRect.Height() < 0)
        return false;
    // OVER at alpha 0 cannot change any pixel, so it succeeds without touching pixman.
    if (dstRect.IsEmpty() || (op == PIXMAN_OP_OVER && alpha == 0))
        return true;
    PixmanImage target = detail::TargetOf(dst, clip);
    // A null target is reported as success with nothing drawn, whereas a null source view below is
    // a failure.
    if (!target)
        return true;
    PixmanImage source = detail::ViewOf(src, srcRect, opaqueSource);
    if (!source)
        return false;
    // Equal sizes skip the transform and the filter, so pixels are copied one for one.
    if (srcRect.Width() != dstRect.Width() || srcRect.Height() != dstRect.Height()) {
        pixman_transform_t scale;
        pixman_transform_init_scale(&scale, Ratio(srcRect.Width(), dstRect.Width()),
                                    Ratio(srcRect.Height(), dstRect.Height()));
        // The transform maps destination coordinates into the source. A 2-pixel destination over a
        // 4-pixel source steps 2 source pixels per destination pixel.
        pixman_image_set_transform(source.get(), &scale);
        // Samples near the border repeat the edge instead of fading into nothing.
        pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
        pixman_image_set_filter(
            source.get(),
            filter == Filter::kBilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr,
            0);
    }
    PixmanImage mask;
    if (alpha != 255) {
        // The mask carries alpha only; pixman multiplies the source by it, which gives s * alpha /
        // 255.
        mask = detail::SolidOf({0, 0, 0, alpha});
        if (!mask)
            return false;
    }
    // The source origin is 0, 0 because the view already begins at srcRect.
    pixman_image_composite32(op, source.get(), mask.get(), target.get(), 0, 0, 0, 0, dstRect.left,
                             dstRect.top, dstRect.Width(), dstRect.Height());
    return true;
}

}  // namespace

bool Blend(CBitmap& dst, const RegionRect& dstRect, const CBitmap& src, const RegionRect& srcRect,
           const BlendOptions& options, const Clip& clip) {
    // The source is treated as opaque exactly when per-pixel alpha is off.
    return Compose(PIXMAN_OP_OVER, dst, dstRect, src, srcRect, !options.perPixelAlpha,
                   options.alpha, options.filter, clip);
}

bool Copy(CBitmap& dst, const RegionRect& dstRect, const CBitmap& src, const RegionRect& srcRect,
          Filter filter, const Clip& clip) {
    // SRC replaces the destination; alpha is fixed at 255, so no mask is built.
    return Compose(PIXMAN_OP_SRC, dst, dstRect, src, srcRect, false, 255, filter, clip);
}

void Fill(CBitmap& dst, const RegionRect& rect, Color color, const Clip& clip) {
    if (rect.IsEmpty())
        return;
    PixmanImage target = detail::TargetOf(dst, clip);
    PixmanImage solid = detail::SolidOf(color);
    if (!target || !solid)
        return;
    // Failure to build either image is silent, since Fill returns nothing.
    pixman_image_composite32(PIXMAN_OP_SRC, solid.get(), nullptr, target.get(), 0, 0, 0, 0,
                             rect.left, rect.top, rect.Width(), rect.Height());
}

}  // namespace gfx
