#pragma once
// Measuring and drawing text with a font: lines split at line feeds (unless single-line),
// aligned in a rectangle, clipped to it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/clip.h"
#include "gfx/color.h"
#include "gfx/font.h"

namespace gfx {

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kMiddle, kBottom };

struct TextFormat {
    HAlign horizontal = HAlign::kLeft;
    VAlign vertical = VAlign::kTop;
    // One line: carriage returns and line feeds are not drawn and do not break the line.
    bool singleLine = false;
    // Ink outside the rectangle is cut off (else only the clip limits it).
    bool clipToRect = true;
};

struct TextExtent {
    int32_t width = 0;   // the widest line
    int32_t height = 0;  // lines x font height; an empty text is one empty line
    std::vector<int32_t> lineWidths;
};

// Widths are sums of the glyphs' advances, without kerning, as the pen moves when drawing.
TextExtent MeasureText(CFont& font, std::wstring_view text, bool singleLine = false);

// Draws text in colour inside rect (centring rounds towards the top left).
void DrawText(CBitmap& dst, CFont& font, std::wstring_view text, const RegionRect& rect,
              Color color, const TextFormat& format, const Clip& clip = {});

}  // namespace gfx
