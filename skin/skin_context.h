#pragma once
// What every page and control of one dialog reads while it loads and draws: where the theme's
// images come from, the language's font index and strings. The dialog owns it and outlives its
// objects; a language change updates it in place before the objects reload their images.
#include <cstdint>
#include <functional>
#include <string>

#include "skin/skin_image.h"

class CArchiveHelperRar;

struct SkinContext {
    SkinImageSource images;
    // The archive the images come from; null reads the process-wide archive map.
    const CArchiveHelperRar* archive = nullptr;
    // Picks one font of a per-state font list (FontEntryForIndex); never negative.
    int32_t fontIndex = 0;
    // A string of the language table by number; empty when it has none.
    std::function<std::wstring(int32_t id)> languageString;
};

// Loads an image named by the element's attribute from the context's archive (LoadSkinImage).
bool LoadContextImage(const SkinContext& context, const tinyxml2::XMLElement* element,
                      const char* attribute, BitmapPtr& bitmap);
