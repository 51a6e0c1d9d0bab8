#pragma once
// The value syntaxes of the theme configuration, as pure functions over the attribute text.
// A malformed value gives no value (std::nullopt): the attribute then counts as missing and the
// reader uses its default. Nothing here throws, and no value can overflow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ThemePair {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ThemePair&) const = default;
};

// Decimal with an optional sign, or hexadecimal after "0x"/"0X" (up to 8 digits, read as the
// 32 bits of the value). The whole text must be the number and fit in 32 bits.
std::optional<int32_t> ParseThemeInteger(std::string_view text);

// "x,y": two decimal integers and one comma; blanks may precede each number, nothing may follow.
std::optional<ThemePair> ParseThemePair(std::string_view text);

// Points, sizes and offsets of a theme are held within this many pixels either way: far beyond
// any screen, and small enough that the sums the controls make of them (a point plus a size plus
// an offset plus an image) stay inside 32 bits.
inline constexpr int32_t kMaxThemeCoordinate = 1 << 20;
static_assert(int64_t(kMaxThemeCoordinate) * 8 < INT32_MAX);
ThemePair ClampThemePair(ThemePair pair);

// A theme may have at most this many pages and controls (all pages together): each control
// holds its own fonts and images, so a theme with thousands would take gigabytes to load.
inline constexpr size_t kMaxThemePages = 64;
inline constexpr size_t kMaxThemeControls = 1024;

// "r,g,b": three decimal integers, each taken modulo 256 (of its exact value, however long),
// stored as red + 256 * green + 65536 * blue. Same spacing rule as a pair.
std::optional<uint32_t> ParseThemeColor(std::string_view text);

// "0" and "1", or a prefix of "true" or "false" ("tr" is true). An empty value is no boolean.
std::optional<bool> ParseThemeBoolean(std::string_view text);

// "common/region" alphaSense: 0 to 255, anything else (missing included) gives 50.
inline constexpr int32_t kDefaultAlphaSense = 50;
int32_t AlphaSenseOrDefault(std::optional<int32_t> value);

// "common/animation" timerElapse in milliseconds: default 10, clamped to 10..5000.
inline constexpr int32_t kDefaultTimerElapse = 10;
inline constexpr int32_t kMaxTimerElapse = 5000;
int32_t TimerElapseOrDefault(std::optional<int32_t> value);

// The rectangle of "pt" and "size": (left, top, left + width, top + height), each edge held
// within int32 so that huge values never overflow.
struct ThemeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ThemeRect&) const = default;
};
ThemeRect RectFromPointAndSize(ThemePair point, ThemePair size);

// Whether a size variant may be selected for a background of the given size: both sides
// positive and not larger than the background.
bool IsUsableSizeVariant(ThemePair variant, int32_t backgroundWidth, int32_t backgroundHeight);

// Letter case of labels, from "fontUpCase".
enum class ThemeCaseMode : int32_t { kNone = 0, kUpper = 1, kLower = 2 };
ThemeCaseMode ParseCaseMode(std::string_view text);

// Horizontal placement of an icon button's text or icon ("textAlign", "iconAlign").
enum class ThemeSideAlign : int32_t { kCenter = 0, kLeft = 1, kRight = 2 };
ThemeSideAlign ParseSideAlign(std::string_view text);

// A text control's "align" and "alignVertical".
enum class ThemeTextAlign { kLeft, kCenter, kRight };
ThemeTextAlign ParseTextAlign(std::string_view text);
enum class ThemeVerticalAlign { kTop, kCenter };
ThemeVerticalAlign ParseVerticalAlign(std::string_view text);

// One face of a font entry: "fontName" and "fontSize" list faces and heights separated by "|";
// a face without a height of its own takes the first height.
struct ThemeFontFace {
    std::string name;
    int32_t height = 0;  // negative: character height
    bool operator==(const ThemeFontFace&) const = default;
};
struct ThemeFontFaces {
    std::vector<ThemeFontFace> faces;  // empty on error
    std::string error;                 // why the entry has no faces
};
ThemeFontFaces ParseFontFaces(std::string_view names, std::string_view sizes);

// The language font index picks one entry of a per-state font list: that entry when it exists,
// else the first. A negative index counts as 0.
size_t FontEntryForIndex(size_t count, int32_t fontIndex);
