/*
 * Implements the shared helpers. FrameRect paints a border as four filled strips, DrawPlainCaption
 * fills the caption band with the palette colour and writes the title over it, and DragByCaption
 * hands a press inside the band to the thread's display to start moving the window.
 */
#include "plain_controls/plain_drawing.h"

#include "gfx/text.h"
#include "plain_controls/plain_palette.h"
#include "window_system/display.h"

namespace plat {

// The top and bottom strips span the full width and the sides the full height, so corners are
// painted twice in the same colour; width 2 on a 10 by 10 rect gives two 10x2 strips and two 2x10
// strips.
void FrameRect(gfx::CPainter& painter, const RegionRect& rect, int32_t width, gfx::Color color) {
    painter.Fill({rect.left, rect.top, rect.right, rect.top + width}, color);
    painter.Fill({rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
    painter.Fill({rect.left, rect.top, rect.left + width, rect.bottom}, color);
    painter.Fill({rect.right - width, rect.top, rect.right, rect.bottom}, color);
}

void DrawPlainCaption(gfx::CPainter& painter, gfx::CFont& font, const std::wstring& title,
                      const RegionRect& band, const RegionRect& titleArea) {
    painter.Fill(band, plain_palette::kCaptionBand);
    painter.DrawText(font, title, titleArea, plain_palette::kCaptionText,
                     {gfx::HAlign::kLeft, gfx::VAlign::kMiddle, true, true});
}

bool DragByCaption(WindowHandle window, const RegionRect& band, int32_t x, int32_t y) {
    IDisplay* display = GetThreadDisplay();
    // The drag is requested only after a display exists and the point lies in the band.
    return display && band.Contains(x, y) && display->BeginWindowDrag(window);
}

}  // namespace plat
