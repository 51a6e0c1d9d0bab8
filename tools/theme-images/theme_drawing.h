#pragma once
// Shapes the theme's pictures are made of, drawn straight into premultiplied bitmaps: rounded
// rectangles with soft edges, vertical gradients, rings and strokes. Everything blends "over".
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/color.h"

namespace themeart {

struct Box {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// A straight colour between `top` and `bottom` by t in 0..1.
gfx::Color Mix(gfx::Color top, gfx::Color bottom, double t);

// A rounded rectangle filled with a vertical gradient (top colour to bottom colour).
void FillRounded(CBitmap& bitmap, const Box& box, double radius, gfx::Color top, gfx::Color bottom);
// The outline of a rounded rectangle, `width` pixels wide, inside the box.
void StrokeRounded(CBitmap& bitmap, const Box& box, double radius, double width, gfx::Color color);
// A straight line with round ends.
void Line(CBitmap& bitmap, double x0, double y0, double x1, double y1, double width,
          gfx::Color color);
// A filled circle.
void Disc(CBitmap& bitmap, double cx, double cy, double radius, gfx::Color color);

}  // namespace themeart
