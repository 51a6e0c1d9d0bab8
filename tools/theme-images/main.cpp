// Draws the pictures of the default theme into <out>/images: the page background, button,
// check box, combo box and scroll bar textures (frames on a transparent background, cut apart by
// the skin at load), the language icons, progress and busy bars and the small sprites. The
// letters of the language icons need DejaVu Sans Bold (fonts-dejavu-core).
// Usage: theme-images OUT_FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gfx/png_writer.h"
#include "tools/theme-images/language_badges.h"
#include "tools/theme-images/theme_drawing.h"

namespace {

using gfx::Color;
using themeart::Box;

// A dark, calm palette with one accent.
constexpr Color kWindowTop{34, 38, 47, 255};
constexpr Color kWindowBottom{22, 25, 31, 255};
constexpr Color kBorder{52, 58, 70, 255};
constexpr Color kPanelTop{39, 44, 54, 255};
constexpr Color kPanelBottom{33, 37, 46, 255};
constexpr Color kPanelEdge{50, 56, 68, 255};
constexpr Color kField{23, 26, 32, 255};
constexpr Color kAccent{63, 167, 214, 255};
constexpr Color kAccentLight{96, 189, 230, 255};
constexpr Color kAccentDark{41, 128, 170, 255};
constexpr Color kText{230, 233, 239, 255};
constexpr Color kTextDim{150, 159, 174, 255};
constexpr Color kDisabled{58, 63, 74, 255};
constexpr Color kWarning{222, 96, 84, 255};

Color Alpha(Color color, uint8_t alpha) {
    color.a = alpha;
    return color;
}
Color Lighter(Color color, int amount) {
    auto up = [amount](uint8_t c) { return uint8_t(std::min(255, c + amount)); };
    return {up(color.r), up(color.g), up(color.b), color.a};
}

BitmapPtr NewBitmap(int32_t width, int32_t height) {
    BitmapPtr bitmap = CBitmap::Create(width, height);
    if (!bitmap)
        throw std::runtime_error("cannot make a bitmap of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    return bitmap;
}

// Frames side by side in rows on a transparent background, one pixel apart from each other and
// from the edges, so that every frame is one blob and frames come out in reading order.
struct FrameSheet {
    struct Frame {
        int32_t width;
        int32_t height;
        std::function<void(CBitmap&, const Box&)> draw;
    };
    std::vector<std::vector<Frame>> rows;

    BitmapPtr Draw() const {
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
                frame.draw(*sheet, Box{double(left), double(top), double(left + frame.width),
                                       double(top + frame.height)});
                left += frame.width + 2;
                rowHeight = std::max(rowHeight, frame.height);
            }
            top += rowHeight + 2;
        }
        return sheet;
    }
};

Box Inset(const Box& box, double by) {
    return {box.left + by, box.top + by, box.right - by, box.bottom - by};
}

// The page: a rounded window with a darker header, an accent hairline under it, the product
// mark, and a raised content panel above the button row.
BitmapPtr PageBackground() {
    constexpr int32_t kWidth = 640;
    constexpr int32_t kHeight = 420;
    constexpr int32_t kHeader = 56;
    BitmapPtr page = NewBitmap(kWidth, kHeight);
    const Box window{0, 0, kWidth, kHeight};
    themeart::FillRounded(*page, window, 14, kWindowTop, kWindowBottom);
    for (int32_t y = 0; y < kHeader; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = page->Pixel(x, y);
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(p[i] * 3 / 4);
        }
    }
    // The hairline fades out to the right.
    for (int32_t x = 1; x < kWidth - 1; ++x) {
        const double t = double(x) / kWidth;
        themeart::Line(*page, x, kHeader, x + 1, kHeader, 1,
                       Alpha(kAccent, uint8_t(std::lround(200 * (1 - t) * (1 - t)))));
    }
    themeart::StrokeRounded(*page, window, 14, 1, kBorder);
    // The mark: an accent tile with a play chevron.
    const Box mark{20, 16, 44, 40};
    themeart::FillRounded(*page, mark, 6, kAccentLight, kAccentDark);
    themeart::Line(*page, 29, 22.5, 36, 28, 2.4, kText);
    themeart::Line(*page, 36, 28, 29, 33.5, 2.4, kText);
    // The content panel.
    const Box panel{16, 72, 624, 358};
    themeart::FillRounded(*page, panel, 10, kPanelTop, kPanelBottom);
    themeart::StrokeRounded(*page, panel, 10, 1, kPanelEdge);
    return page;
}

using Paint = std::function<void(CBitmap&, const Box&)>;

Paint Pill(Color top, Color bottom, Color edge, double radius) {
    return [=](CBitmap& b, const Box& box) {
        themeart::FillRounded(b, box, radius, top, bottom);
        themeart::StrokeRounded(b, box, radius, 1, edge);
    };
}

// Four states in a row: normal, hover, pressed, disabled.
BitmapPtr ButtonTexture(int32_t width, int32_t height, const std::vector<Paint>& states) {
    FrameSheet sheet;
    sheet.rows.emplace_back();
    for (const Paint& paint : states)
        sheet.rows.back().push_back({width, height, paint});
    return sheet.Draw();
}

BitmapPtr PrimaryButton() {
    return ButtonTexture(
        104, 32,
        {Pill(kAccentLight, kAccent, kAccentDark, 6),
         Pill(Lighter(kAccentLight, 20), kAccentLight, kAccent, 6),
         Pill(kAccentDark, kAccentDark, kAccentDark, 6), Pill(kDisabled, kDisabled, kBorder, 6)});
}

BitmapPtr SecondaryButton() {
    const Color top{56, 62, 75, 255};
    const Color bottom{47, 52, 63, 255};
    return ButtonTexture(104, 32,
                         {Pill(top, bottom, Color{72, 80, 95, 255}, 6),
                          Pill(Lighter(top, 12), Lighter(bottom, 12), kAccent, 6),
                          Pill(Color{38, 42, 51, 255}, Color{38, 42, 51, 255}, kAccentDark, 6),
                          Pill(Color{40, 44, 52, 255}, Color{40, 44, 52, 255}, kBorder, 6)});
}

// A round button for "?" labels: the label comes from the font.
BitmapPtr RoundButton() {
    auto round = [](Color fill, Color edge) {
        return Paint([=](CBitmap& b, const Box& box) {
            themeart::FillRounded(b, box, 12, fill, fill);
            themeart::StrokeRounded(b, box, 12, 1.2, edge);
        });
    };
    return ButtonTexture(24, 24,
                         {round(Color{47, 52, 63, 255}, Color{72, 80, 95, 255}),
                          round(Color{56, 62, 75, 255}, kAccent), round(kAccentDark, kAccentDark),
                          round(Color{40, 44, 52, 255}, kBorder)});
}

// The caption's close button: a cross on a faint tile.
BitmapPtr CloseButton() {
    auto cross = [](Color tile, Color ink) {
        return Paint([=](CBitmap& b, const Box& box) {
            themeart::FillRounded(b, box, 6, tile, tile);
            const Box c = Inset(box, 8);
            themeart::Line(b, c.left, c.top, c.right, c.bottom, 1.6, ink);
            themeart::Line(b, c.right, c.top, c.left, c.bottom, 1.6, ink);
        });
    };
    return ButtonTexture(26, 26,
                         {cross(Alpha(kText, 8), kTextDim), cross(Alpha(kText, 28), kText),
                          cross(kAccentDark, kText), cross(Alpha(kText, 4), kDisabled)});
}

// Pairs (clear, ticked) for normal, pressed, hover and disabled.
BitmapPtr CheckBoxTexture() {
    auto box = [](Color fill, Color edge, bool ticked, Color tick) {
        return Paint([=](CBitmap& b, const Box& area) {
            themeart::FillRounded(b, area, 4, fill, fill);
            themeart::StrokeRounded(b, area, 4, 1.2, edge);
            if (ticked) {
                themeart::Line(b, area.left + 4.5, area.top + 9.5, area.left + 7.5, area.top + 12.5,
                               2, tick);
                themeart::Line(b, area.left + 7.5, area.top + 12.5, area.left + 13.5,
                               area.top + 5.5, 2, tick);
            }
        });
    };
    const Color idleEdge{88, 97, 112, 255};
    FrameSheet sheet;
    sheet.rows.emplace_back();
    auto& row = sheet.rows.back();
    auto pair = [&](Color clearFill, Color clearEdge, Color tickFill, Color tickColor) {
        row.push_back({18, 18, box(clearFill, clearEdge, false, tickColor)});
        row.push_back({18, 18, box(tickFill, tickFill, true, tickColor)});
    };
    pair(kField, idleEdge, kAccent, kText);                                         // normal
    pair(Color{18, 20, 25, 255}, kAccentDark, kAccentDark, kText);                  // pressed
    pair(kField, kAccentLight, kAccentLight, kText);                                // hover
    pair(Color{34, 37, 44, 255}, kDisabled, kDisabled, Color{120, 127, 140, 255});  // disabled
    return sheet.Draw();
}

// Field frames (normal, hover, dropped, disabled) then list items (normal, highlighted).
BitmapPtr ComboTexture() {
    auto field = [](Color fill, Color edge, Color arrow) {
        return Paint([=](CBitmap& b, const Box& box) {
            themeart::FillRounded(b, box, 5, fill, fill);
            themeart::StrokeRounded(b, box, 5, 1, edge);
            const double cx = box.right - 14;
            const double cy = (box.top + box.bottom) / 2;
            themeart::Line(b, cx - 4, cy - 2, cx, cy + 2, 1.6, arrow);
            themeart::Line(b, cx, cy + 2, cx + 4, cy - 2, 1.6, arrow);
        });
    };
    auto item = [](Color fill) {
        return Paint(
            [=](CBitmap& b, const Box& box) { themeart::FillRounded(b, box, 0, fill, fill); });
    };
    const Color edge{72, 80, 95, 255};
    FrameSheet sheet;
    sheet.rows.push_back({{180, 26, field(kField, edge, kTextDim)},
                          {180, 26, field(kField, kAccent, kText)},
                          {180, 26, field(kField, kAccentDark, kAccent)},
                          {180, 26, field(Color{34, 37, 44, 255}, kDisabled, kDisabled)}});
    // The highlighted row is a shade deeper than the accent, so that white text on it stays
    // readable.
    sheet.rows.push_back(
        {{180, 22, item(Color{30, 34, 42, 255})}, {180, 22, item(Color{38, 120, 160, 255})}});
    return sheet.Draw();
}

// Up arrow (normal, hover, pressed), down arrow (same), track, thumb; the track is as tall as
// the list boxes less the two arrows. The skin copies the track, the down arrow and the thumb
// without blending, so those frames are opaque to their corners: the column is square, and the
// rounded parts (thumb, pressed tiles) sit on the track's own colour.
BitmapPtr ScrollTexture() {
    const Color track{28, 31, 38, 255};
    auto arrow = [track](bool up, const Color* tile, Color ink) {
        return Paint([=](CBitmap& b, const Box& box) {
            themeart::FillRounded(b, box, 0, track, track);
            if (tile)
                themeart::FillRounded(b, Inset(box, 1), 3, *tile, *tile);
            const double cx = (box.left + box.right) / 2;
            const double cy = (box.top + box.bottom) / 2;
            const double d = up ? -1.5 : 1.5;
            themeart::Line(b, cx - 3, cy - d, cx, cy + d, 1.4, ink);
            themeart::Line(b, cx, cy + d, cx + 3, cy - d, 1.4, ink);
        });
    };
    static constexpr Color kHoverTile{44, 49, 60, 255};
    FrameSheet sheet;
    std::vector<FrameSheet::Frame> row;
    for (bool up : {true, false}) {
        row.push_back({12, 14, arrow(up, nullptr, kTextDim)});
        row.push_back({12, 14, arrow(up, &kHoverTile, kText)});
        row.push_back({12, 14, arrow(up, &kAccentDark, kText)});
    }
    row.push_back({12, 168, [=](CBitmap& b, const Box& box) {
                       themeart::FillRounded(b, box, 0, track, track);
                   }});
    row.push_back(
        {12, 36, [=](CBitmap& b, const Box& box) {
             themeart::FillRounded(b, box, 0, track, track);
             const Box pill{box.left + 2, box.top + 1, box.right - 2, box.bottom - 1};
             themeart::FillRounded(b, pill, 4, Color{78, 87, 103, 255}, Color{68, 76, 90, 255});
         }});
    sheet.rows.push_back(std::move(row));
    return sheet.Draw();
}

// One badge per language, eight to a row, in icon-index order.
BitmapPtr LanguageIcons() {
    gfx::FontPtr font = gfx::CFont::Create({"DejaVu Sans", -10, 700});
    // Another face would draw other pixels than the ones kept in the repository.
    if (!font || std::filesystem::path(font->File()).filename() != "DejaVuSans-Bold.ttf")
        throw std::runtime_error("the language icons need DejaVu Sans Bold (fonts-dejavu-core)");
    constexpr size_t kPerRow = 8;
    FrameSheet sheet;
    const size_t count = themeart::LanguageBadgeCodes().size();
    for (size_t index = 0; index < count; ++index) {
        if (index % kPerRow == 0)
            sheet.rows.emplace_back();
        sheet.rows.back().push_back({themeart::kBadgeWidth, themeart::kBadgeHeight,
                                     [index, &font](CBitmap& b, const Box& box) {
                                         themeart::DrawLanguageBadge(b, box, index, *font);
                                     }});
    }
    return sheet.Draw();
}

BitmapPtr Bar(int32_t width, int32_t height, Color top, Color bottom) {
    BitmapPtr bar = NewBitmap(width, height);
    themeart::FillRounded(*bar, {0, 0, double(width), double(height)}, height / 2.0, top, bottom);
    return bar;
}

// The busy bar's moving part: an accent streak that fades at both ends.
BitmapPtr BusyStreak() {
    constexpr int32_t kWidth = 140;
    constexpr int32_t kHeight = 4;
    BitmapPtr streak = NewBitmap(kWidth, kHeight);
    for (int32_t x = 0; x < kWidth; ++x) {
        const double t = std::sin(M_PI * (x + 0.5) / kWidth);
        const Color c = Alpha(kAccentLight, uint8_t(std::lround(255 * t)));
        themeart::FillRounded(*streak, {double(x), 0, double(x + 1), double(kHeight)}, 0, c, c);
    }
    return streak;
}

BitmapPtr WarningSign() {
    BitmapPtr sign = NewBitmap(32, 32);
    themeart::Disc(*sign, 16, 16, 15, kWarning);
    themeart::Line(*sign, 16, 8.5, 16, 18.5, 3, kText);
    themeart::Disc(*sign, 16, 23.5, 1.9, kText);
    return sign;
}

BitmapPtr StepPill() {
    BitmapPtr pill = NewBitmap(92, 22);
    themeart::FillRounded(*pill, {0, 0, 92, 22}, 11, Color{44, 50, 62, 255},
                          Color{40, 45, 56, 255});
    return pill;
}

void Save(const std::filesystem::path& folder, const std::string& name, const CBitmap& bitmap) {
    const std::vector<uint8_t> png = EncodePng(bitmap);
    if (png.empty())
        throw std::runtime_error("cannot encode " + name);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (folder / name).string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: theme-images OUT_FOLDER\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / "images";
        std::filesystem::create_directories(folder);
        Save(folder, "page.png", *PageBackground());
        Save(folder, "button_primary.png", *PrimaryButton());
        Save(folder, "button_secondary.png", *SecondaryButton());
        Save(folder, "button_round.png", *RoundButton());
        Save(folder, "button_close.png", *CloseButton());
        Save(folder, "checkbox.png", *CheckBoxTexture());
        Save(folder, "combobox.png", *ComboTexture());
        Save(folder, "language_icons.png", *LanguageIcons());
        Save(folder, "scrollbar.png", *ScrollTexture());
        Save(folder, "progress_bg.png",
             *Bar(576, 8, Color{20, 23, 29, 255}, Color{26, 29, 36, 255}));
        Save(folder, "progress_bar.png", *Bar(576, 8, kAccentLight, kAccent));
        Save(folder, "busy_bg.png", *Bar(576, 4, Color{28, 31, 38, 255}, Color{28, 31, 38, 255}));
        Save(folder, "busy_bar.png", *BusyStreak());
        Save(folder, "warning.png", *WarningSign());
        Save(folder, "step_pill.png", *StepPill());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "theme-images: %s\n", e.what());
        return 1;
    }
    return 0;
}
