/*
 * Lays out and draws text: the text is split into lines, each line measured by adding glyph
 * advances, the block aligned vertically and each line horizontally inside the rectangle. Each
 * glyph's coverage is used as a mask that composites a solid colour OVER the target through the
 * clip, and an underline is composited as a solid bar.
 */
#include "gfx/text.h"

#include <algorithm>

#include "gfx/pixman_view.h"

namespace gfx {
namespace {

bool IsLineBreak(wchar_t c) {
    return c == L'\n' || c == L'\r';
}

// The text's lines: split at "\n" (a "\r" before it belongs to the break), or one line.
std::vector<std::wstring_view> SplitLines(std::wstring_view text, bool singleLine) {
    std::vector<std::wstring_view> lines;
    if (singleLine) {
        lines.push_back(text);
        return lines;
    }
    size_t start = 0;
    for (;;) {
        // "a\r\nb\n" gives "a", "b" and a trailing empty line, which still counts toward the
        // block's height.
        const size_t end = text.find(L'\n', start);
        std::wstring_view line =
            text.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::wstring_view::npos)
            return lines;
        start = end + 1;
    }
}

int32_t LineWidth(CFont& font, std::wstring_view line) {
    int32_t width = 0;
    // Breaks add no width; this only matters in single-line mode, where they stay in the text.
    for (wchar_t c : line)
        if (!IsLineBreak(c))
            width += font.GlyphFor(char32_t(c)).advance;
    return width;
}

// Where a run of `used` pixels starts inside `available` pixels from `start`.
int32_t AlignedStart(int32_t start, int32_t available, int32_t used, bool centre, bool end) {
    // Start 10, 100 available and 41 used gives 10 + 29 = 39 when centred; text wider than the
    // space starts before start, so centred text overhangs both sides.
    if (centre)
        return start + (available - used) / 2;
    return end ? start + available - used : start;
}

}  // namespace

TextExtent MeasureText(CFont& font, std::wstring_view text, bool singleLine) {
    TextExtent extent;
    for (std::wstring_view line : SplitLines(text, singleLine)) {
        extent.lineWidths.push_back(LineWidth(font, line));
        extent.width = std::max(extent.width, extent.lineWidths.back());
    }
    // No spacing between lines: three lines of a font 16 high measure 48. Empty text is one line
    // of width 0.
    extent.height = int32_t(extent.lineWidths.size()) * font.Height();
    return extent;
}

void DrawText(CBitmap& dst, CFont& font, std::wstring_view text, const RegionRect& rect,
              Color color, const TextFormat& format, const Clip& clip) {
    Clip limited = clip;
    // Without clipToRect, text may run past rect, but never past the caller's clip.
    if (format.clipToRect)
        limited.rect = Intersect(clip.rect, rect);
    if (limited.rect.IsEmpty())
        return;
    detail::PixmanImage target = detail::TargetOf(dst, limited);
    detail::PixmanImage solid = detail::SolidOf(color);
    if (!target || !solid)
        return;

    const std::vector<std::wstring_view> lines = SplitLines(text, format.singleLine);
    const int32_t lineHeight = font.Height();
    const int32_t blockHeight = int32_t(lines.size()) * lineHeight;
    int32_t top =
        AlignedStart(rect.top, rect.Height(), blockHeight, format.vertical == VAlign::kMiddle,
                     format.vertical == VAlign::kBottom);
    for (std::wstring_view line : lines) {
        const int32_t width = LineWidth(font, line);
        int32_t pen =
            AlignedStart(rect.left, rect.Width(), width, format.horizontal == HAlign::kCenter,
                         format.horizontal == HAlign::kRight);
        // Glyph tops are measured up from the baseline, hence the subtraction below.
        const int32_t baseline = top + font.Ascent();
        if (font.Description().underline)
            pixman_image_composite32(PIXMAN_OP_OVER, solid.get(), nullptr, target.get(), 0, 0, 0, 0,
                                     pen, baseline + font.UnderlineOffset(), width,
                                     font.UnderlineThickness());
        for (wchar_t c : line) {
            if (IsLineBreak(c))
                continue;
            const CFont::Glyph& glyph = font.GlyphFor(char32_t(c));
            if (glyph.width > 0 && glyph.height > 0) {
                // pixman only reads the coverage; the cast satisfies its signature.
                detail::PixmanImage mask(pixman_image_create_bits(
                    PIXMAN_a8, glyph.width, glyph.height,
                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(glyph.coverage.data())),
                    glyph.stride));
                if (mask)
                    pixman_image_composite32(PIXMAN_OP_OVER, solid.get(), mask.get(), target.get(),
                                             0, 0, 0, 0, pen + glyph.left, baseline - glyph.top,
                                             glyph.width, glyph.height);
            }
            // The advance is added even for glyphs with no bitmap, which is how a space moves the
            // pen.
            pen += glyph.advance;
        }
        top += lineHeight;
    }
}

}  // namespace gfx
