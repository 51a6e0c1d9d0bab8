#pragma once
// The control pictures both default themes are made of, drawn from a theme's colours: button,
// check box, combo box and scroll bar textures (frames on a transparent background, cut apart by
// the skin at load), bars, the busy streak, the warning sign and the language badges.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/color.h"
#include "tools/theme-images/theme_drawing.h"

namespace themeart {

using gfx::Color;

Color Alpha(Color color, uint8_t alpha);
Color Lighter(Color color, int amount);
Box Inset(const Box& box, double by);
// A bitmap of that size, transparent; throws when it cannot be made.
BitmapPtr NewBitmap(int32_t width, int32_t height);

using Paint = std::function<void(CBitmap&, const Box&)>;

// Frames side by side in rows on a transparent background, one pixel apart from each other and
// from the edges, so that every frame is one blob and frames come out in reading order.
struct FrameSheet {
    struct Frame {
        int32_t width;
        int32_t height;
        Paint draw;
    };
    std::vector<std::vector<Frame>> rows;

    BitmapPtr Draw() const;
};

// A rounded rectangle with a gradient and a one-pixel edge.
Paint Pill(Color top, Color bottom, Color edge, double radius);
// Four states in a row: normal, hover, pressed, disabled.
BitmapPtr ButtonTexture(int32_t width, int32_t height, const std::vector<Paint>& states);

// The face of a button state: gradient and edge.
struct Face {
    Color top;
    Color bottom;
    Color edge;
};
// A button look: the four state faces and the corner radius.
struct ButtonLook {
    Face normal;
    Face hover;
    Face pressed;
    Face disabled;
    double radius = 6;
};
BitmapPtr ButtonTexture(int32_t width, int32_t height, const ButtonLook& look);
// The same look as a nine-slice texture (nine pieces per state, each `corner` pixels square, one
// piece to a row so that they come apart in order): the skin stretches only the edges and the
// centre, so the corners stay round at any size.
BitmapPtr NineSliceTexture(const ButtonLook& look, int32_t corner);

// Colours of the small controls.
struct ControlColors {
    Color field;   // edit and combo field fill
    Color accent;  // ticked box, focus edges
    Color accentLight;
    Color accentDark;
    Color text;
    Color textDim;
    Color disabled;
    Color border;
    Color checkIdleEdge;
    Color checkPressedFill;
    Color checkTick;
    Color disabledFill;
    Color disabledTick;
    Color comboEdge;
    Color comboItem;           // list row
    Color comboItemHighlight;  // highlighted list row
    Color track;               // scroll bar column
    Color scrollHoverTile;
    Color thumbTop;
    Color thumbBottom;
    Color roundFill;
    Color roundHoverFill;
    Color roundPressedFill;
    Color roundDisabledFill;
    Color closeTile;  // the close button's cross tile (translucent)
};

// A round button for "?" labels: the label comes from the font.
BitmapPtr RoundButton(const ControlColors& c, int32_t size);
// The caption's close button: a cross on a faint tile.
BitmapPtr CloseButton(const ControlColors& c, int32_t size);
// Pairs (clear, ticked) for normal, pressed, hover and disabled.
BitmapPtr CheckBoxTexture(const ControlColors& c);
// Field frames (normal, hover, dropped, disabled) then list rows (normal, highlighted).
BitmapPtr ComboTexture(const ControlColors& c, int32_t width, int32_t fieldHeight,
                       int32_t rowHeight);
// Up arrow (normal, hover, pressed), down arrow (same), track, thumb; the whole bar is as tall
// as `height` (the list box it serves).
BitmapPtr ScrollTexture(const ControlColors& c, int32_t height);
// One badge per language, eight to a row, in icon-index order (needs DejaVu Sans Bold).
BitmapPtr LanguageIcons();
// A bar with round ends and a vertical gradient.
BitmapPtr Bar(int32_t width, int32_t height, Color top, Color bottom);
// The busy bar's moving part: a streak that fades at both ends.
BitmapPtr BusyStreak(Color color, int32_t width, int32_t height);
BitmapPtr WarningSign(Color disc, Color mark);

// Writes the picture as a PNG; throws on failure.
void Save(const std::filesystem::path& folder, const std::string& name, const CBitmap& bitmap);

}  // namespace themeart
