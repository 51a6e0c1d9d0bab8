#pragma once
// Small drawing and geometry helpers shared by the system's plain controls (push button,
// message box).
#include <cstdint>

#include "gfx/painter.h"

namespace plat {

// A border `width` pixels wide just inside `rect`.
void FrameRect(gfx::CPainter& painter, const RegionRect& rect, int32_t width, gfx::Color color);

// Whether the point lies in the rectangle (right and bottom edges excluded).
bool RectContains(const RegionRect& rect, int32_t x, int32_t y);

}  // namespace plat
