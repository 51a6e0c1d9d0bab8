/*
 * Geometry helpers for the plain controls: a rectangle outline drawn as four filled strips, and a
 * half-open hit test.
 */
#include "platform/plain_drawing.h"

namespace plat {

void FrameRect(gfx::CPainter& painter, const RegionRect& rect, int32_t width, gfx::Color color) {
    // The top and bottom strips span the full width and the side strips the full height, so each
    // corner is filled twice.
    painter.Fill({rect.left, rect.top, rect.right, rect.top + width}, color);
    painter.Fill({rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
    painter.Fill({rect.left, rect.top, rect.left + width, rect.bottom}, color);
    painter.Fill({rect.right - width, rect.top, rect.right, rect.bottom}, color);
}

bool RectContains(const RegionRect& rect, int32_t x, int32_t y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace plat
