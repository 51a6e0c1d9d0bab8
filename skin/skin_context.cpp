/*
 * Loads an image through the context's own archive when it has one, otherwise through the image
 * source alone.
 */
#include "skin/skin_context.h"

bool LoadContextImage(const SkinContext& context, const tinyxml2::XMLElement* element,
                      const char* attribute, BitmapPtr& bitmap) {
    if (context.archive != nullptr) {
        return LoadSkinImage(*context.archive, context.images, element, attribute, bitmap);
    }
    return LoadSkinImage(context.images, element, attribute, bitmap);
}
