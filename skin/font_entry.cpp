/*
 * Turns a theme font element into one ready font per listed face, all sharing one colour and case
 * mode. ParseFontSpec fills either the entry or the error text; on the first face that cannot be
 * created it returns the error, and the fonts already made are dropped.
 */
#include "skin/font_entry.h"

#include <tinyxml2.h>

namespace {

template <class T>
T ValueOr(std::optional<T> value, T fallback) {
    return value ? *value : fallback;
}

}  // namespace

SkinFontEntryResult ParseFontSpec(const tinyxml2::XMLElement& entry) {
    SkinFontEntryResult result;
    const char* names = entry.Attribute("fontName");
    const char* sizes = entry.Attribute("fontSize");
    // A missing attribute is passed as an empty string; when no faces come back, the parser's own
    // error is kept, else "no font faces".
    ThemeFontFaces faces = ParseFontFaces(names ? names : "", sizes ? sizes : "");
    if (faces.faces.empty()) {
        result.error = faces.error.empty() ? "no font faces" : faces.error;
        return result;
    }
    const char* weight = entry.Attribute("fontBold");
    const char* italic = entry.Attribute("fontItalic");
    const char* underline = entry.Attribute("fontUnderline");
    const char* color = entry.Attribute("fontColor");
    const char* caseMode = entry.Attribute("fontUpCase");

    SkinFontEntry parsed;
    // An unparsable value falls back just like a missing one: colour 0, weight 400, not italic,
    // not underlined.
    parsed.color = color ? ValueOr(ParseThemeColor(color), 0u) : 0u;
    parsed.caseMode = caseMode ? ParseCaseMode(caseMode) : ThemeCaseMode::kNone;
    for (const ThemeFontFace& face : faces.faces) {
        gfx::FontDescription description;
        description.family = face.name;
        description.height = face.height;
        description.weight = weight ? ValueOr(ParseThemeInteger(weight), 400) : 400;
        description.italic = italic ? ValueOr(ParseThemeBoolean(italic), false) : false;
        description.underline = underline ? ValueOr(ParseThemeBoolean(underline), false) : false;
        gfx::FontPtr font = gfx::CFont::Create(description);
        if (!font) {
            result.error = "cannot make the font \"" + face.name + "\" of height " +
                           std::to_string(face.height);
            return result;
        }
        parsed.fonts.push_back(SharedFont(std::move(font)));
    }
    result.entry = std::move(parsed);
    return result;
}

gfx::CFont* FontForIndex(const std::vector<SharedFont>& fonts, int32_t fontIndex) {
    if (fonts.empty())
        return nullptr;
    // The empty-list test comes first, so FontEntryForIndex is never asked about a list of size
    // zero.
    return fonts[FontEntryForIndex(fonts.size(), fontIndex)].get();
}
