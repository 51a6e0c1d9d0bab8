#pragma once
// The language icons of the combo box: a rounded badge per language with its two-letter code,
// each language in a hue of its own so that the list can be scanned by colour.
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/font.h"
#include "tools/theme-images/theme_drawing.h"

namespace themeart {

// Badge size in pixels; the theme's icon offsets are set for it.
inline constexpr int32_t kBadgeWidth = 24;
inline constexpr int32_t kBadgeHeight = 16;

// The language codes in icon-index order: the `icon` of a language in the launcher
// configuration is its position here.
const std::vector<std::string>& LanguageBadgeCodes();

// Draws the badge of the language at `index` of LanguageBadgeCodes into the box, with its code
// in `font` (a small bold face).
void DrawLanguageBadge(CBitmap& bitmap, const Box& box, size_t index, gfx::CFont& font);

}  // namespace themeart
