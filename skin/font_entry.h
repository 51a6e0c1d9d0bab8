#pragma once
// A font entry of the theme (fontD, fontH, fontN, fontP, font...): one font per face listed in
// "fontName", the colour and the letter case it asks for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "skin/theme_values.h"

namespace tinyxml2 {
class XMLElement;
}

// Fonts are shared: a state without an entry of its own uses another state's fonts.
using SharedFont = std::shared_ptr<gfx::CFont>;

struct SkinFontEntry {
    std::vector<SharedFont> fonts;                  // one per face, in the order listed
    uint32_t color = 0;                             // "fontColor": red + 256 * green + 65536 * blue
    ThemeCaseMode caseMode = ThemeCaseMode::kNone;  // "fontUpCase"
};

struct SkinFontEntryResult {
    std::optional<SkinFontEntry> entry;
    std::string error;  // why the entry gives no fonts
};

// Reads a font entry: faces and heights ("fontName", "fontSize", split at "|"; a face without a
// height takes the first), weight "fontBold" (default 400), "fontItalic", "fontUnderline",
// "fontColor" (default black) and "fontUpCase". Fails when a list is empty or a font cannot be
// made.
SkinFontEntryResult ParseFontSpec(const tinyxml2::XMLElement& entry);

// The font a per-state list gives for the language's font index: that entry, else the first;
// null for an empty list.
gfx::CFont* FontForIndex(const std::vector<SharedFont>& fonts, int32_t fontIndex);
