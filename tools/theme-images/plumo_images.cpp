// The pictures of theme_plumo: one dark 640 x 420 page for every step of the multi-page wizard.
#include <cmath>

#include "tools/theme-images/theme_sets.h"
#include "tools/theme-images/theme_textures.h"

namespace themeart {
namespace {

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

constexpr ControlColors kControls{
    .field = kField,
    .accent = kAccent,
    .accentLight = kAccentLight,
    .accentDark = kAccentDark,
    .text = kText,
    .textDim = kTextDim,
    .disabled = kDisabled,
    .border = kBorder,
    .checkIdleEdge = {88, 97, 112, 255},
    .checkPressedFill = {18, 20, 25, 255},
    .checkTick = kText,
    .disabledFill = {34, 37, 44, 255},
    .disabledTick = {120, 127, 140, 255},
    .comboEdge = {72, 80, 95, 255},
    .comboItem = {30, 34, 42, 255},
    // A shade deeper than the accent, so that white text on it stays readable.
    .comboItemHighlight = {38, 120, 160, 255},
    .track = {28, 31, 38, 255},
    .scrollHoverTile = {44, 49, 60, 255},
    .thumbTop = {78, 87, 103, 255},
    .thumbBottom = {68, 76, 90, 255},
    .roundFill = {47, 52, 63, 255},
    .roundHoverFill = {56, 62, 75, 255},
    // Deep enough for the white label when pressed.
    .roundPressedFill = {22, 88, 127, 255},
    .roundDisabledFill = {40, 44, 52, 255},
    .closeTile = kText,
};

// The primary face is a deep accent, so that its white label reads at 4.5:1 or better in every
// state; hover lightens it and pressing darkens it.
constexpr ButtonLook kPrimary{
    .normal = {{30, 112, 158, 255}, {24, 98, 140, 255}, {20, 84, 122, 255}},
    .hover = {{36, 122, 170, 255}, {30, 110, 155, 255}, {63, 167, 214, 255}},
    .pressed = {{22, 88, 127, 255}, {22, 88, 127, 255}, {18, 76, 110, 255}},
    .disabled = {kDisabled, kDisabled, kBorder},
};
constexpr ButtonLook kSecondary{
    .normal = {{56, 62, 75, 255}, {47, 52, 63, 255}, {72, 80, 95, 255}},
    .hover = {{68, 74, 87, 255}, {59, 64, 75, 255}, kAccent},
    .pressed = {{38, 42, 51, 255}, {38, 42, 51, 255}, kAccentDark},
    .disabled = {{40, 44, 52, 255}, {40, 44, 52, 255}, kBorder},
};

// A link: a faint tile under its text, lighter under the mouse.
constexpr ButtonLook kLink{
    .normal = {{30, 34, 41, 255}, {30, 34, 41, 255}, {30, 34, 41, 255}},
    .hover = {{42, 47, 57, 255}, {42, 47, 57, 255}, {52, 58, 70, 255}},
    .pressed = {{20, 23, 28, 255}, {20, 23, 28, 255}, {41, 128, 170, 255}},
    .disabled = {{30, 34, 41, 255}, {30, 34, 41, 255}, {30, 34, 41, 255}},
};

// Lists of the message page: shorter than the others, to leave room for the input line.
constexpr int32_t kMessageListHeight = 153;
constexpr int32_t kListHeight = 196;

// The page: a rounded window with a darker header, an accent hairline under it, the product
// mark, and a raised content panel above the button row.
BitmapPtr PageBackground() {
    constexpr int32_t kWidth = 640;
    constexpr int32_t kHeight = 420;
    constexpr int32_t kHeader = 56;
    BitmapPtr page = NewBitmap(kWidth, kHeight);
    const Box window{0, 0, kWidth, kHeight};
    FillRounded(*page, window, 14, kWindowTop, kWindowBottom);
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
        Line(*page, x, kHeader, x + 1, kHeader, 1,
             Alpha(kAccent, uint8_t(std::lround(200 * (1 - t) * (1 - t)))));
    }
    StrokeRounded(*page, window, 14, 1, kBorder);
    // The mark: an accent tile with a play chevron.
    const Box mark{20, 16, 44, 40};
    FillRounded(*page, mark, 6, kAccentLight, kAccentDark);
    Line(*page, 29, 22.5, 36, 28, 2.4, kText);
    Line(*page, 36, 28, 29, 33.5, 2.4, kText);
    // The content panel.
    const Box panel{16, 72, 624, 358};
    FillRounded(*page, panel, 10, kPanelTop, kPanelBottom);
    StrokeRounded(*page, panel, 10, 1, kPanelEdge);
    return page;
}

BitmapPtr StepPill() {
    BitmapPtr pill = NewBitmap(92, 22);
    FillRounded(*pill, {0, 0, 92, 22}, 11, Color{44, 50, 62, 255}, Color{40, 45, 56, 255});
    return pill;
}

}  // namespace

void DrawPlumo(const std::filesystem::path& images) {
    Save(images, "page.png", *PageBackground());
    Save(images, "button_primary.png", *ButtonTexture(104, 32, kPrimary));
    Save(images, "button_secondary.png", *ButtonTexture(104, 32, kSecondary));
    Save(images, "button_link.png", *NineSliceTexture(kLink, 6));
    Save(images, "button_round.png", *RoundButton(kControls, 24));
    Save(images, "button_close.png", *CloseButton(kControls, 26));
    Save(images, "checkbox.png", *CheckBoxTexture(kControls));
    Save(images, "combobox.png", *ComboTexture(kControls, 180, 26, 22));
    Save(images, "combobox_small.png", *ComboTexture(kControls, 128, 26, 22));
    Save(images, "language_icons.png", *LanguageIcons());
    Save(images, "scrollbar.png", *ScrollTexture(kControls, kListHeight));
    Save(images, "scrollbar_message.png", *ScrollTexture(kControls, kMessageListHeight));
    Save(images, "progress_bg.png", *Bar(576, 8, Color{20, 23, 29, 255}, Color{26, 29, 36, 255}));
    Save(images, "progress_bar.png", *Bar(576, 8, kAccentLight, kAccent));
    Save(images, "busy_bg.png", *Bar(576, 4, Color{28, 31, 38, 255}, Color{28, 31, 38, 255}));
    Save(images, "busy_bar.png", *BusyStreak(kAccentLight, 140, 4));
    Save(images, "warning.png", *WarningSign(kWarning, kText));
    Save(images, "step_pill.png", *StepPill());
}

}  // namespace themeart
