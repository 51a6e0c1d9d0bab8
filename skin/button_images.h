#pragma once
// The pictures of a button: state frames cut from one texture, or separate state images.
#include <cstdint>
#include <vector>

#include "skin/skin_context.h"
#include "skin/theme_attributes.h"

// Loads the image named by the attribute from the element, else from its profile.
bool LoadSourceImage(const SkinContext& context, const ThemeAttributeSource& source,
                     const char* attribute, BitmapPtr& bitmap);

// Frames cut from the image named by the attribute (element, then profile); empty when it does
// not load or cannot be sliced.
std::vector<BitmapPtr> LoadSourceFrames(const SkinContext& context,
                                        const ThemeAttributeSource& source, const char* attribute);

struct ButtonImages {
    BitmapPtr normal;               // imgN
    BitmapPtr hover;                // imgH
    BitmapPtr pressed;              // imgP
    std::vector<BitmapPtr> frames;  // cut from "texture"
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;

    // The frame at index, or null when the texture has no such frame.
    const CBitmap* Frame(int32_t index) const {
        return index >= 0 && size_t(index) < frames.size() ? frames[size_t(index)].get() : nullptr;
    }
};
