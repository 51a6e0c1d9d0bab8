/*
 * Loads button pictures from the theme element first and then from its profile; state frames come
 * from slicing one loaded image.
 */
#include "skin/button_images.h"

#include "skin/texture_slices.h"

bool LoadSourceImage(const SkinContext& context, const ThemeAttributeSource& source,
                     const char* attribute, BitmapPtr& bitmap) {
    if (LoadContextImage(context, source.element, attribute, bitmap))
        return true;
    return source.profile && LoadContextImage(context, source.profile, attribute, bitmap);
}

std::vector<BitmapPtr> LoadSourceFrames(const SkinContext& context,
                                        const ThemeAttributeSource& source, const char* attribute) {
    BitmapPtr image;
    // A load that reports success but leaves the bitmap null also yields no frames.
    if (!LoadSourceImage(context, source, attribute, image) || !image)
        return {};
    return SliceTexture(*image);
}
