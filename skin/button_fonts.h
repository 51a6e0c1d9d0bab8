#pragma once
// The label fonts of a button: one font list and colour per state (normal, hover, pressed,
// disabled), the letter case the disabled entry asks for, and the label's offset.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "skin/font_entry.h"
#include "skin/theme_attributes.h"

// The visual states of a button, in the order of the font lists and of the label frames.
enum class ButtonState : int32_t { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
inline constexpr size_t kButtonStateCount = 4;

struct ButtonStateFonts {
    std::vector<SharedFont> fonts;  // one per face; empty when the state has no entry
    uint32_t color = 0;             // red + 256 * green + 65536 * blue
};

struct ButtonFonts {
    std::array<ButtonStateFonts, kButtonStateCount> states;
    ThemeCaseMode caseMode = ThemeCaseMode::kNone;
    ThemePair textOffset{0, -1};

    const ButtonStateFonts& Of(ButtonState state) const { return states[size_t(state)]; }
};

// Reads fontD, fontH, fontN and fontP and "offset". Disabled comes from the element's fontD,
// else the profile's; each other state from the element's entry, else (with a profile) the
// profile's, which may be absent and leave that state without fonts; without a profile hover and
// normal copy disabled and pressed copies hover. Only fontD's "fontUpCase" sets the case.
// False, with `error` saying why, without a fontD in the element and without a profile, or when
// an entry that is present gives no fonts.
bool LoadButtonFonts(const ThemeAttributeSource& source, ButtonFonts& fonts, std::string& error);

// The label's letter case ("upper" or "lower"), the same for every language.
std::wstring ApplyCaseMode(std::wstring text, ThemeCaseMode mode);
