/*
 * Builds the default themes' control textures from the drawing primitives and writes them as PNGs.
 * Most textures are FrameSheets, where each frame is a size plus a Paint closure. Draw measures
 * every row to size one transparent bitmap, then calls each closure with its frame's box. Pill,
 * ButtonTexture and the per-control functions only build closures from colours, so nothing is
 * drawn until Draw runs. Bars, the busy streak and the warning sign are drawn directly into a
 * NewBitmap, and Save encodes any of them.
 */
#include "tools/theme-images/theme_textures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "gfx/font.h"
#include "gfx/png_writer.h"
#include "tools/theme-images/language_badges.h"

namespace themeart {

Color Alpha(Color color, uint8_t alpha) {
    color.a = alpha;
    return color;
}

Color Lighter(Color color, int amount) {
    // Adds `amount` to each colour channel, capped at 255; alpha is kept.
    auto up = [amount](uint8_t c) { return uint8_t(std::min(255, c + amount)); };
    return {up(color.r), up(color.g), up(color.b), color.a};
}

Box Inset(const Box& box, double by) {
    // Shrinks all four sides by `by`; a negative value grows the box.
    return {box.left + by, box.top + by, box.right - by, box.bottom - by};
}

BitmapPtr NewBitmap(int32_t width, int32_t height) {
    BitmapPtr bitmap = CBitmap::Create(width, height);
    if (!bitmap)
        throw std::runtime_error("cannot make a bitmap of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    return bitmap;
}

// In the sizing pass rows stack and the widest row sets the width. Two 10x8 frames in one row give
// a 25x11 sheet, with the frames at left 2 and 14, top 2.
BitmapPtr FrameSheet::Draw() const {
    int32_t width = 0;
    int32_t height = 1;
    for (const auto& row : rows) {
        int32_t rowWidth = 1;
        int32_t rowHeight = 0;
        for (const Frame& frame : row) {
            rowWidth += frame.width + 2;
            rowHeight = std::max(rowHeight, frame.height);
        }
        width = std::max(width, rowWidth);
        height += rowHeight + 2;
    }
    BitmapPtr sheet = NewBitmap(width, height);
    int32_t top = 2;
    for (const auto& row : rows) {
        int32_t left = 2;
        int32_t rowHeight = 0;
        for (const Frame& frame : row) {
            // Each frame's closure paints into the shared sheet at its own box, in row order.
            frame.draw(*sheet, Box{double(left), double(top), double(left + frame.width),
                                   double(top + frame.height)});
            left += frame.width + 2;
            rowHeight = std::max(rowHeight, frame.height);
        }
        top += rowHeight + 2;
    }
    return sheet;
}

Paint Pill(Color top, Color bottom, Color edge, double radius) {
    return [=](CBitmap& b, const Box& box) {
        FillRounded(b, box, radius, top, bottom);
        // The one-pixel edge is drawn inside the box after the fill, so it lies over the
        // gradient's border.
        StrokeRounded(b, box, radius, 1, edge);
    };
}

BitmapPtr ButtonTexture(int32_t width, int32_t height, const std::vector<Paint>& states) {
    FrameSheet sheet;
    sheet.rows.emplace_back();
    // All states go into one row, left to right in the order given.
    for (const Paint& paint : states)
        sheet.rows.back().push_back({width, height, paint});
    return sheet.Draw();
}

BitmapPtr ButtonTexture(int32_t width, int32_t height, const ButtonLook& look) {
    // Every state shares the look's corner radius.
    auto face = [&look](const Face& f) { return Pill(f.top, f.bottom, f.edge, look.radius); };
    return ButtonTexture(
        width, height,
        {face(look.normal), face(look.hover), face(look.pressed), face(look.disabled)});
}

BitmapPtr NineSliceTexture(const ButtonLook& look, int32_t corner) {
    FrameSheet sheet;
    for (const Face* face : {&look.normal, &look.hover, &look.pressed, &look.disabled}) {
        // Held by shared_ptr because the closures below are copied into std::function, which needs
        // copyable captures; all nine pieces of a state share this picture.
        std::shared_ptr<CBitmap> whole(NewBitmap(3 * corner, 3 * corner).release());
        // Each state is painted once at three corners square, then cut into a 3x3 grid of
        // corner-sized pieces.
        Pill(face->top, face->bottom, face->edge, look.radius)(*whole,
                                                               {0, 0, 3.0 * corner, 3.0 * corner});
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t column = 0; column < 3; ++column) {
                // Each piece gets its own row, ordered state by state, then top-left to
                // bottom-right: 36 rows for four states.
                sheet.rows.push_back(
                    {{corner, corner, [=](CBitmap& b, const Box& box) {
                          for (int32_t y = 0; y < corner; ++y) {
                              for (int32_t x = 0; x < corner; ++x) {
                                  const uint8_t* s =
                                      whole->Pixel(column * corner + x, row * corner + y);
                                  // Pieces are copied byte for byte, not blended, so each keeps
                                  // its premultiplied pixels.
                                  std::copy(s, s + 4,
                                            b.Pixel(int32_t(box.left) + x, int32_t(box.top) + y));
                              }
                          }
                      }}});
            }
        }
    }
    return sheet.Draw();
}

BitmapPtr RoundButton(const ControlColors& c, int32_t size) {
    auto round = [size](Color fill, Color edge) {
        return Paint([=](CBitmap& b, const Box& box) {
            // A radius of half the size makes the square frame a circle.
            FillRounded(b, box, size / 2.0, fill, fill);
            StrokeRounded(b, box, size / 2.0, 1.2, edge);
        });
    };
    // The pressed state uses its fill as its edge, so it shows no separate outline.
    return ButtonTexture(
        size, size,
        {round(c.roundFill, c.comboEdge), round(c.roundHoverFill, c.accent),
         round(c.roundPressedFill, c.roundPressedFill), round(c.roundDisabledFill, c.border)});
}

BitmapPtr CloseButton(const ControlColors& c, int32_t size) {
    auto cross = [](Color tile, Color ink) {
        return Paint([=](CBitmap& b, const Box& box) {
            FillRounded(b, box, 6, tile, tile);
            // The cross spans the tile minus 8 pixels on each side.
            const Box x = Inset(box, 8);
            Line(b, x.left, x.top, x.right, x.bottom, 1.6, ink);
            Line(b, x.right, x.top, x.left, x.bottom, 1.6, ink);
        });
    };
    return ButtonTexture(
        size, size,
        {cross(Alpha(c.closeTile, 8), c.textDim), cross(Alpha(c.closeTile, 28), c.text),
         cross(c.accentDark, c.checkTick), cross(Alpha(c.closeTile, 4), c.disabled)});
}

BitmapPtr CheckBoxTexture(const ControlColors& c) {
    auto box = [](Color fill, Color edge, bool ticked, Color tick) {
        return Paint([=](CBitmap& b, const Box& area) {
            FillRounded(b, area, 4, fill, fill);
            StrokeRounded(b, area, 4, 1.2, edge);
            if (ticked) {
                // The tick is two strokes at fixed offsets, laid out for the 18x18 frames below.
                Line(b, area.left + 4.5, area.top + 9.5, area.left + 7.5, area.top + 12.5, 2, tick);
                Line(b, area.left + 7.5, area.top + 12.5, area.left + 13.5, area.top + 5.5, 2,
                     tick);
            }
        });
    };
    FrameSheet sheet;
    sheet.rows.emplace_back();
    auto& row = sheet.rows.back();
    auto pair = [&](Color clearFill, Color clearEdge, Color tickFill, Color tickColor) {
        row.push_back({18, 18, box(clearFill, clearEdge, false, tickColor)});
        // A ticked box uses its fill as its edge, so only the clear box shows a separate outline.
        row.push_back({18, 18, box(tickFill, tickFill, true, tickColor)});
    };
    pair(c.field, c.checkIdleEdge, c.accent, c.checkTick);              // normal
    pair(c.checkPressedFill, c.accentDark, c.accentDark, c.checkTick);  // pressed
    pair(c.field, c.accentLight, c.accentLight, c.checkTick);           // hover
    pair(c.disabledFill, c.disabled, c.disabled, c.disabledTick);       // disabled
    return sheet.Draw();
}

BitmapPtr ComboTexture(const ControlColors& c, int32_t width, int32_t fieldHeight,
                       int32_t rowHeight) {
    auto field = [](Color fill, Color edge, Color arrow) {
        return Paint([=](CBitmap& b, const Box& box) {
            FillRounded(b, box, 5, fill, fill);
            StrokeRounded(b, box, 5, 1, edge);
            // The arrow is a chevron 8 wide and 4 tall, centred 14 pixels left of the field's
            // right edge.
            const double cx = box.right - 14;
            const double cy = (box.top + box.bottom) / 2;
            Line(b, cx - 4, cy - 2, cx, cy + 2, 1.6, arrow);
            Line(b, cx, cy + 2, cx + 4, cy - 2, 1.6, arrow);
        });
    };
    auto item = [](Color fill) {
        // Radius 0 gives a plain rectangle.
        return Paint([=](CBitmap& b, const Box& box) { FillRounded(b, box, 0, fill, fill); });
    };
    FrameSheet sheet;
    sheet.rows.push_back({{width, fieldHeight, field(c.field, c.comboEdge, c.textDim)},
                          {width, fieldHeight, field(c.field, c.accent, c.text)},
                          {width, fieldHeight, field(c.field, c.accentDark, c.accent)},
                          {width, fieldHeight, field(c.disabledFill, c.disabled, c.disabled)}});
    sheet.rows.push_back(
        {{width, rowHeight, item(c.comboItem)}, {width, rowHeight, item(c.comboItemHighlight)}});
    return sheet.Draw();
}

// The skin copies the track, the down arrow and the thumb without blending, so those frames are
// opaque to their corners: the column is square, and the rounded parts (thumb, pressed tiles)
// sit on the track's own colour.
BitmapPtr ScrollTexture(const ControlColors& c, int32_t height) {
    constexpr int32_t kWidth = 12;
    constexpr int32_t kArrow = 14;
    const Color track = c.track;
    auto arrow = [track](bool up, std::optional<Color> tile, Color ink) {
        return Paint([=](CBitmap& b, const Box& box) {
            FillRounded(b, box, 0, track, track);
            if (tile)
                FillRounded(b, Inset(box, 1), 3, *tile, *tile);
            const double cx = (box.left + box.right) / 2;
            const double cy = (box.top + box.bottom) / 2;
            // For an up arrow d is negative, so the outer ends sit below the middle and the
            // chevron points up.
            const double d = up ? -1.5 : 1.5;
            Line(b, cx - 3, cy - d, cx, cy + d, 1.4, ink);
            Line(b, cx, cy + d, cx + 3, cy - d, 1.4, ink);
        });
    };
    FrameSheet sheet;
    std::vector<FrameSheet::Frame> row;
    // Up arrows (normal, hover, pressed) come before down arrows, and the track and thumb follow
    // in the same row.
    for (bool up : {true, false}) {
        row.push_back({kWidth, kArrow, arrow(up, std::nullopt, c.textDim)});
        row.push_back({kWidth, kArrow, arrow(up, c.scrollHoverTile, c.text)});
        row.push_back({kWidth, kArrow, arrow(up, c.accentDark, c.checkTick)});
    }
    // The track fills what the two arrows leave: height 200 gives a 172-pixel track.
    row.push_back({kWidth, height - 2 * kArrow,
                   [=](CBitmap& b, const Box& box) { FillRounded(b, box, 0, track, track); }});
    const Color thumbTop = c.thumbTop;
    const Color thumbBottom = c.thumbBottom;
    row.push_back({kWidth, 36, [=](CBitmap& b, const Box& box) {
                       FillRounded(b, box, 0, track, track);
                       // The pill is inset 2 pixels at the sides and 1 at top and bottom, so it is
                       // 8 by 34 in the 12 by 36 frame.
                       const Box pill{box.left + 2, box.top + 1, box.right - 2, box.bottom - 1};
                       FillRounded(b, pill, 4, thumbTop, thumbBottom);
                   }});
    sheet.rows.push_back(std::move(row));
    return sheet.Draw();
}

BitmapPtr LanguageIcons() {
    gfx::FontPtr font = gfx::CFont::Create({"DejaVu Sans", -10, 700});
    // Another face would draw other pixels than the ones kept in the repository.
    if (!font || std::filesystem::path(font->File()).filename() != "DejaVuSans-Bold.ttf")
        throw std::runtime_error("the language icons need DejaVu Sans Bold (fonts-dejavu-core)");
    constexpr size_t kPerRow = 8;
    FrameSheet sheet;
    const size_t count = LanguageBadgeCodes().size();
    // A new row starts at every eighth badge: 20 codes would give rows of 8, 8 and 4.
    for (size_t index = 0; index < count; ++index) {
        if (index % kPerRow == 0)
            sheet.rows.emplace_back();
        sheet.rows.back().push_back(
            {kBadgeWidth, kBadgeHeight, [index, &font](CBitmap& b, const Box& box) {
                 DrawLanguageBadge(b, box, index, *font);
             }});
    }
    return sheet.Draw();
}

BitmapPtr Bar(int32_t width, int32_t height, Color top, Color bottom) {
    BitmapPtr bar = NewBitmap(width, height);
    // A radius of half the height gives round ends.
    FillRounded(*bar, {0, 0, double(width), double(height)}, height / 2.0, top, bottom);
    return bar;
}

BitmapPtr BusyStreak(Color color, int32_t width, int32_t height) {
    BitmapPtr streak = NewBitmap(width, height);
    for (int32_t x = 0; x < width; ++x) {
        // Column alpha follows a sine arch: for width 10, column 0 gets alpha 40 and columns 4 and
        // 5 get 252.
        const double t = std::sin(M_PI * (x + 0.5) / width);
        const Color c = Alpha(color, uint8_t(std::lround(255 * t)));
        // Each column is a one-pixel rectangle over the transparent start, so it holds just that
        // colour at that alpha.
        FillRounded(*streak, {double(x), 0, double(x + 1), double(height)}, 0, c, c);
    }
    return streak;
}

BitmapPtr WarningSign(Color disc, Color mark) {
    BitmapPtr sign = NewBitmap(32, 32);
    // The sign is a radius-15 disc centred in 32x32, with a 3-wide vertical bar and a dot below it
    // in the mark colour.
    Disc(*sign, 16, 16, 15, disc);
    Line(*sign, 16, 8.5, 16, 18.5, 3, mark);
    Disc(*sign, 16, 23.5, 1.9, mark);
    return sign;
}

void Save(const std::filesystem::path& folder, const std::string& name, const CBitmap& bitmap) {
    // Encoding comes first, so a failed encode leaves the file untouched.
    const std::vector<uint8_t> png = EncodePng(bitmap);
    if (png.empty())
        throw std::runtime_error("cannot encode " + name);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // Open and write failures both leave the stream failed, so one check covers them; the message
    // names the full path.
    if (!out)
        throw std::runtime_error("cannot write " + (folder / name).string());
}

}  // namespace themeart
