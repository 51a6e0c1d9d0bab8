// The pictures of theme_sola: a light single-page installer 520 pixels wide. Its install page is
// one background for two sizes: the window shows the part above the settings (plus the bottom
// edge row) when they are folded away, and the whole picture when they are shown. Windows shown
// at a size variant are plain rectangles, so the pages have square corners.
#include <algorithm>
#include <cmath>

#include "tools/theme-images/theme_sets.h"
#include "tools/theme-images/theme_textures.h"

namespace themeart {
namespace {

constexpr Color kPage{250, 251, 253, 255};
constexpr Color kHeader{255, 255, 255, 255};
constexpr Color kFooter{242, 244, 247, 255};
constexpr Color kRule{226, 230, 237, 255};
constexpr Color kEdge{206, 212, 222, 255};
constexpr Color kAccent{37, 99, 235, 255};
constexpr Color kAccentLight{96, 141, 245, 255};
constexpr Color kAccentDark{29, 78, 216, 255};
constexpr Color kViolet{124, 58, 237, 255};
constexpr Color kText{24, 28, 36, 255};
constexpr Color kTextDim{84, 92, 106, 255};
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kDisabled{203, 208, 216, 255};
constexpr Color kWarning{220, 38, 38, 255};

constexpr ControlColors kControls{
    .field = kWhite,
    .accent = kAccent,
    .accentLight = kAccentLight,
    .accentDark = kAccentDark,
    .text = kText,
    .textDim = kTextDim,
    .disabled = kDisabled,
    .border = kRule,
    .checkIdleEdge = {148, 156, 170, 255},
    .checkPressedFill = {219, 228, 250, 255},
    .checkTick = kWhite,
    .disabledFill = {241, 243, 246, 255},
    .disabledTick = {150, 156, 166, 255},
    .comboEdge = kEdge,
    .comboItem = kWhite,
    .comboItemHighlight = {219, 231, 254, 255},
    .track = {236, 239, 244, 255},
    .scrollHoverTile = {222, 226, 233, 255},
    .thumbTop = {190, 197, 209, 255},
    .thumbBottom = {178, 186, 199, 255},
    .roundFill = kWhite,
    .roundHoverFill = {239, 243, 255, 255},
    .roundPressedFill = kAccentDark,
    .roundDisabledFill = {241, 243, 246, 255},
    .closeTile = kText,
};

// Light pages darken on hover: the white label only gains contrast.
constexpr ButtonLook kPrimary{
    .normal = {kAccent, {33, 90, 224, 255}, {29, 78, 216, 255}},
    .hover = {{32, 86, 222, 255}, {29, 78, 210, 255}, {24, 66, 190, 255}},
    .pressed = {{24, 66, 180, 255}, {24, 66, 180, 255}, {20, 56, 160, 255}},
    .disabled = {{226, 230, 237, 255}, {226, 230, 237, 255}, kDisabled},
    .radius = 6,
};
constexpr ButtonLook kSecondary{
    .normal = {kWhite, {248, 249, 251, 255}, kEdge},
    .hover = {{243, 246, 252, 255}, {237, 241, 249, 255}, kAccentLight},
    .pressed = {{229, 233, 240, 255}, {229, 233, 240, 255}, kAccent},
    .disabled = {{244, 245, 247, 255}, {244, 245, 247, 255}, kRule},
    .radius = 6,
};

// Links: nothing but their text on the page (or the footer), a tint under the mouse.
constexpr ButtonLook LinkOn(Color ground) {
    return {
        .normal = {ground, ground, ground},
        .hover = {{235, 240, 251, 255}, {235, 240, 251, 255}, {235, 240, 251, 255}},
        .pressed = {{222, 230, 248, 255}, {222, 230, 248, 255}, {222, 230, 248, 255}},
        .disabled = {ground, ground, ground},
    };
}

constexpr int32_t kWidth = 520;
constexpr int32_t kHeaderHeight = 56;
constexpr int32_t kFooterHeight = 54;
// The install page: hero band, footer at the bottom of the folded size, settings below it.
constexpr int32_t kHeroBottom = 132;
constexpr int32_t kInstallFooterTop = 306;
constexpr int32_t kInstallHeight = 500;
// List heights: the message text (seven rows of 17 pixels) and the result list (ten rows).
constexpr int32_t kMessageListHeight = 119;
constexpr int32_t kResultListHeight = 170;

void FillRect(CBitmap& b, int32_t left, int32_t top, int32_t right, int32_t bottom, Color color) {
    FillRounded(b, {double(left), double(top), double(right), double(bottom)}, 0, color, color);
}

// The header (white, with the product mark and a rule under it), the page colour, a footer band
// from `footerTop` down `kFooterHeight` rows, and a one-pixel frame.
BitmapPtr Page(int32_t height, int32_t footerTop) {
    BitmapPtr page = NewBitmap(kWidth, height);
    FillRect(*page, 0, 0, kWidth, height, kPage);
    FillRect(*page, 0, 0, kWidth, kHeaderHeight, kHeader);
    FillRect(*page, 0, kHeaderHeight, kWidth, kHeaderHeight + 1, kRule);
    FillRect(*page, 0, footerTop, kWidth, footerTop + kFooterHeight, kFooter);
    FillRect(*page, 0, footerTop, kWidth, footerTop + 1, kRule);
    const Box mark{20, 16, 44, 40};
    FillRounded(*page, mark, 6, kAccentLight, kAccentDark);
    Line(*page, 29, 22.5, 36, 28, 2.4, kWhite);
    Line(*page, 36, 28, 29, 33.5, 2.4, kWhite);
    StrokeRounded(*page, {0, 0, double(kWidth), double(height)}, 0, 1, {196, 203, 214, 255});
    return page;
}

// A band under the header: a diagonal blue to violet wash with soft rings and a horizon of
// light, drawn without text so that it suits every language.
void Hero(CBitmap& page, int32_t top, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = 1; x < kWidth - 1; ++x) {
            const double t = 0.75 * x / kWidth + 0.25 * (y - top) / double(bottom - top);
            const Color c = Mix(kAccent, kViolet, t);
            FillRect(page, x, y, x + 1, y + 1, c);
        }
    }
    // Rings and discs clipped to the band.
    BitmapPtr art = NewBitmap(kWidth, bottom - top);
    Disc(*art, 430, 10, 64, Alpha(kWhite, 22));
    Disc(*art, 470, 78, 40, Alpha(kWhite, 18));
    StrokeRounded(*art, {330, -30, 450, 90}, 60, 1.5, Alpha(kWhite, 60));
    StrokeRounded(*art, {60, 30, 150, 120}, 45, 1.2, Alpha(kWhite, 40));
    Disc(*art, 380, 52, 3, Alpha(kWhite, 160));
    Disc(*art, 300, 22, 2, Alpha(kWhite, 120));
    Disc(*art, 200, 60, 1.6, Alpha(kWhite, 110));
    // A soft light along the bottom edge.
    for (int32_t y = 0; y < art->Height(); ++y) {
        const double fade = std::max(0.0, double(y - (art->Height() - 24)) / 24.0);
        if (fade > 0)
            FillRounded(*art, {1, double(y), double(kWidth - 1), double(y + 1)}, 0,
                        Alpha(kWhite, uint8_t(std::lround(40 * fade))),
                        Alpha(kWhite, uint8_t(std::lround(40 * fade))));
    }
    for (int32_t y = 0; y < art->Height(); ++y) {
        for (int32_t x = 1; x < kWidth - 1; ++x) {
            const uint8_t* s = art->Pixel(x, y);
            uint8_t* d = page.Pixel(x, top + y);
            for (int i = 0; i < 4; ++i)
                d[i] = uint8_t(s[i] + d[i] * (255 - s[3]) / 255);
        }
    }
}

BitmapPtr InstallPage() {
    BitmapPtr page = Page(kInstallHeight, kInstallFooterTop);
    Hero(*page, kHeaderHeight + 1, kHeroBottom);
    return page;
}

// The rule above the settings, shown with them.
BitmapPtr SettingsRule() {
    BitmapPtr rule = NewBitmap(472, 1);
    for (int32_t x = 0; x < 472; ++x) {
        const double t = std::sin(M_PI * (x + 0.5) / 472);
        FillRect(*rule, x, 0, x + 1, 1, Alpha(kEdge, uint8_t(std::lround(255 * t))));
    }
    return rule;
}

}  // namespace

void DrawSola(const std::filesystem::path& images) {
    Save(images, "page_install.png", *InstallPage());
    Save(images, "page_message.png", *Page(320, 266));
    Save(images, "page_uninstall.png", *Page(230, 176));
    Save(images, "page_result.png", *Page(320, 266));
    Save(images, "button_primary.png", *ButtonTexture(96, 32, kPrimary));
    Save(images, "button_secondary.png", *ButtonTexture(96, 32, kSecondary));
    Save(images, "button_link.png", *NineSliceTexture(LinkOn(kPage), 6));
    Save(images, "button_link_footer.png", *NineSliceTexture(LinkOn(kFooter), 6));
    Save(images, "button_round.png", *RoundButton(kControls, 24));
    Save(images, "button_close.png", *CloseButton(kControls, 26));
    Save(images, "checkbox.png", *CheckBoxTexture(kControls));
    Save(images, "combobox.png", *ComboTexture(kControls, 150, 26, 22));
    Save(images, "combobox_small.png", *ComboTexture(kControls, 110, 24, 22));
    Save(images, "language_icons.png", *LanguageIcons());
    Save(images, "scrollbar_message.png", *ScrollTexture(kControls, kMessageListHeight));
    Save(images, "scrollbar_result.png", *ScrollTexture(kControls, kResultListHeight));
    Save(images, "progress_bg.png", *Bar(472, 8, {228, 232, 239, 255}, {233, 236, 242, 255}));
    Save(images, "progress_bar.png", *Bar(472, 8, kAccentLight, kAccent));
    // The busy bar runs along the bottom of the hero band, in light.
    Save(images, "busy_bg.png", *Bar(472, 3, Alpha(kWhite, 60), Alpha(kWhite, 60)));
    Save(images, "busy_bar.png", *BusyStreak(kWhite, 120, 3));
    Save(images, "warning.png", *WarningSign(kWarning, kWhite));
    Save(images, "settings_rule.png", *SettingsRule());
}

}  // namespace themeart
