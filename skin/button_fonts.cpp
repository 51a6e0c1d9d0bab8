/*
 * Reads a button's per-state label fonts from its theme element and profile, and applies the
 * theme's letter case to label text. Disabled is read first because it supplies the case mode and
 * is the fallback for hover and normal, while pressed falls back to hover. The read order
 * disabled, hover, normal, pressed must therefore stay as it is.
 */
#include "skin/button_fonts.h"

#include <tinyxml2.h>

#include <locale>

namespace {

// One entry into a state; false with the reason when the entry gives no fonts.
bool ReadEntry(const tinyxml2::XMLElement& entry, ButtonStateFonts& state, std::string& error,
               ThemeCaseMode* caseMode) {
    SkinFontEntryResult parsed = ParseFontSpec(entry);
    if (!parsed.entry) {
        error = std::string(entry.Name()) + ": " + parsed.error;
        return false;
    }
    state.fonts = std::move(parsed.entry->fonts);
    state.color = parsed.entry->color;
    if (caseMode)
        *caseMode = parsed.entry->caseMode;
    return true;
}

// A state other than disabled: its own entry, else the profile's, else (only without a profile)
// a copy of the fallback state.
bool ReadState(const ThemeAttributeSource& source, const char* name, ButtonStateFonts& state,
               const ButtonStateFonts& fallback, std::string& error) {
    if (const tinyxml2::XMLElement* own = source.element->FirstChildElement(name))
        return ReadEntry(*own, state, error, nullptr);
    if (source.profile) {
        const tinyxml2::XMLElement* shared = source.profile->FirstChildElement(name);
        // With a profile, a state named in neither place keeps no fonts and is not an error; the
        // fallback is not copied.
        return !shared || ReadEntry(*shared, state, error, nullptr);
    }
    state = fallback;
    return true;
}

// A locale made once whose wide-character case tables cover more than ASCII.
const std::ctype<wchar_t>& CaseTables() {
    // When the system cannot make the C.UTF-8 locale, the classic locale is used instead.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

}  // namespace

bool LoadButtonFonts(const ThemeAttributeSource& source, ButtonFonts& fonts, std::string& error) {
    auto& [normal, hover, pressed, disabled] = fonts.states;
    const tinyxml2::XMLElement* ownD = source.element->FirstChildElement("fontD");
    if (!ownD && !source.profile) {
        error = "no fontD and no profile";
        return false;
    }
    const tinyxml2::XMLElement* entryD = ownD ? ownD : source.profile->FirstChildElement("fontD");
    // Reset before reading. entryD is null when only the profile is searched and it lacks fontD;
    // disabled then keeps its old fonts and loading goes on without error.
    fonts.caseMode = ThemeCaseMode::kNone;
    if (entryD && !ReadEntry(*entryD, disabled, error, &fonts.caseMode))
        return false;
    if (!ReadState(source, "fontH", hover, disabled, error) ||
        !ReadState(source, "fontN", normal, disabled, error) ||
        !ReadState(source, "fontP", pressed, hover, error))
        return false;
    // Without an offset attribute the label is shifted by (0, -1).
    fonts.textOffset = ThemePairValue(source, "offset").value_or(ThemePair{0, -1});
    return true;
}

std::wstring ApplyCaseMode(std::wstring text, ThemeCaseMode mode) {
    if (mode == ThemeCaseMode::kUpper)
        CaseTables().toupper(text.data(), text.data() + text.size());
    else if (mode == ThemeCaseMode::kLower)
        CaseTables().tolower(text.data(), text.data() + text.size());
    return text;
}
