#pragma once
// Reading theme values from the elements of the theme configuration: a control's own element
// first and, for the attributes that allow it, the profile it names.
#include <optional>
#include <string>
#include <vector>

#include "skin/theme_values.h"

namespace tinyxml2 {
class XMLElement;
}

// Where a control reads its attributes: its element, then its profile (may be null).
struct ThemeAttributeSource {
    const tinyxml2::XMLElement* element = nullptr;
    const tinyxml2::XMLElement* profile = nullptr;
};

// The child of `profiles` named by the element's "profile" attribute; null without either.
const tinyxml2::XMLElement* FindThemeProfile(const tinyxml2::XMLElement* profiles,
                                             const tinyxml2::XMLElement& element);
ThemeAttributeSource ThemeSourceOf(const tinyxml2::XMLElement& element,
                                   const tinyxml2::XMLElement* profiles);

// The attribute's text from the element, else from the profile; null when neither has it.
const char* ThemeAttribute(const ThemeAttributeSource& source, const char* name);
// A child element (font entries) from the element, else from the profile.
const tinyxml2::XMLElement* ThemeChild(const ThemeAttributeSource& source, const char* name);

// Typed reads: a missing or malformed value in the element falls back to the profile, and
// gives nullopt when neither holds a good one. Pairs come clamped by ClampThemePair.
std::optional<int32_t> ThemeInteger(const ThemeAttributeSource& source, const char* name);
std::optional<ThemePair> ThemePairValue(const ThemeAttributeSource& source, const char* name);
std::optional<uint32_t> ThemeColor(const ThemeAttributeSource& source, const char* name);
std::optional<bool> ThemeBoolean(const ThemeAttributeSource& source, const char* name);

// The attributes every skin element reads first, from its own element.
struct ThemeCommonAttributes {
    ThemeRect rect;    // from "pt" and "size"; a missing or malformed value counts as 0,0
    std::string name;  // "func"
    bool visible = true;
};
ThemeCommonAttributes ReadThemeCommonAttributes(const tinyxml2::XMLElement& element);

// "size0", "size1", ... of a page, read in order until the first missing or malformed one;
// variants that the background cannot hold are skipped.
std::vector<ThemePair> ReadSizeVariants(const tinyxml2::XMLElement& step, int32_t backgroundWidth,
                                        int32_t backgroundHeight);

// The dialog-wide values of "common/region" and "common/animation".
struct ThemeDialogSettings {
    bool useAlpha = true;  // cut each page's shape from its background's alpha
    int32_t alphaSense = kDefaultAlphaSense;
    bool animation = false;  // run the animation timer
    int32_t timerElapse = kDefaultTimerElapse;
};
struct ThemeDialogSettingsResult {
    std::optional<ThemeDialogSettings> settings;
    std::string error;  // "theme: config/common" or "theme: config/common/region" when missing
};
ThemeDialogSettingsResult ReadThemeDialogSettings(const tinyxml2::XMLElement& root);
