#include "tools/theme-images/language_badges.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "gfx/text.h"

namespace themeart {
namespace {

// Hue in degrees, saturation and lightness in 0..1 to an opaque colour.
gfx::Color FromHsl(double hue, double saturation, double lightness) {
    const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1)
        r = chroma, g = x;
    else if (h < 2)
        r = x, g = chroma;
    else if (h < 3)
        g = chroma, b = x;
    else if (h < 4)
        g = x, b = chroma;
    else if (h < 5)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    const double m = lightness - chroma / 2;
    auto channel = [m](double c) {
        return uint8_t(std::lround(std::clamp(c + m, 0.0, 1.0) * 255));
    };
    return {channel(r), channel(g), channel(b), 255};
}

}  // namespace

const std::vector<std::string>& LanguageBadgeCodes() {
    static const std::vector<std::string> codes = {"en", "de", "fr", "es", "it", "pt", "ru", "pl",
                                                   "nl", "tr", "uk", "cs", "sv", "ja", "zh", "ko"};
    return codes;
}

void DrawLanguageBadge(CBitmap& bitmap, const Box& box, size_t index, gfx::CFont& font) {
    // Steps of the golden angle keep neighbouring indices far apart on the colour wheel; the
    // lightness keeps white letters readable on every hue.
    const double hue = 205 + 137.508 * double(index);
    const gfx::Color base = FromHsl(hue, 0.46, 0.40);
    FillRounded(bitmap, box, 4, FromHsl(hue, 0.46, 0.47), base);
    StrokeRounded(bitmap, box, 4, 1, gfx::Color{255, 255, 255, 36});

    std::wstring code;
    for (char c : LanguageBadgeCodes().at(index))
        code += wchar_t(std::toupper(static_cast<unsigned char>(c)));
    // Capitals are centred on their own height, not on the line's, which holds descenders.
    int32_t capHeight = 0;
    for (wchar_t c : code)
        capHeight = std::max(capHeight, font.GlyphFor(char32_t(c)).top);
    const int32_t baseline = int32_t(std::lround((box.top + box.bottom) / 2 + capHeight / 2.0));
    const RegionRect line{int32_t(box.left), baseline - font.Ascent(), int32_t(box.right),
                          baseline + font.Descent()};
    gfx::TextFormat format;
    format.horizontal = gfx::HAlign::kCenter;
    format.singleLine = true;
    format.clipToRect = false;
    const gfx::Clip inside{
        RegionRect{int32_t(box.left), int32_t(box.top), int32_t(box.right), int32_t(box.bottom)}};
    gfx::DrawText(bitmap, font, code, line, gfx::Color{255, 255, 255, 250}, format, inside);
}

}  // namespace themeart
