#pragma once
// Small drawing helpers shared by the system's plain windows and controls (push button, message
// box, folder chooser).
#include <cstdint>
#include <string>

#include "gfx/font.h"
#include "gfx/painter.h"
#include "window_system/window.h"

namespace plat {

// A border `width` pixels wide just inside `rect`.
void FrameRect(gfx::CPainter& painter, const RegionRect& rect, int32_t width, gfx::Color color);

// The caption band of a plain window (the desktop draws no frame around it) with its title, one
// line, from `titleArea`'s left edge and cut at its right one.
void DrawPlainCaption(gfx::CPainter& painter, gfx::CFont& font, const std::wstring& title,
                      const RegionRect& band, const RegionRect& titleArea);

// A press on the caption band moves the window with the mouse, as a desktop's title bar does.
// False when the press lies elsewhere or no drag could start.
bool DragByCaption(WindowHandle window, const RegionRect& band, int32_t x, int32_t y);

}  // namespace plat
