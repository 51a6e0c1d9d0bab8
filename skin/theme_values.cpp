/*
 * Parses the text syntaxes of theme attributes into typed values: integers, coordinate pairs,
 * colours, booleans, alignments and font face lists. It also derives a few values from them. Each
 * parser takes a std::string_view and gives nullopt or a default enum on malformed input. The
 * helpers TakeDecimal, TakeChannel and TakeComma advance the view they are given, so a caller
 * reads a list field by field and then checks that the view is empty. ParseFontFaces reuses
 * ParseThemeInteger for each height.
 */
#include "skin/theme_values.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Upper bound on faces per font entry; the splitter stops one part past it so that an overlong
// list can be detected.
constexpr size_t kMaxFontFaces = 16;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only spaces and tabs count as blanks; other whitespace makes the number fail.
void SkipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

// Reads an optional "-" and at least one digit from the front of `text`, exactly.
std::optional<int64_t> TakeDecimal(std::string_view& text, bool allowPlus) {
    // Blanks are skipped before the sign only, so "- 5" fails.
    SkipBlanks(text);
    bool negative = false;
    // A '+' is taken only when allowPlus is set; pairs pass false, so "+3,4" is no pair.
    if (!text.empty() && (text.front() == '-' || (allowPlus && text.front() == '+'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !IsDigit(text.front()))
        return std::nullopt;
    int64_t value = 0;
    while (!text.empty() && IsDigit(text.front())) {
        value = value * 10 + (text.front() - '0');
        // The running value may reach INT32_MAX + 1 so that "-2147483648" is accepted. One more
        // digit gives nullopt at once, long before int64 could overflow.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
        text.remove_prefix(1);
    }
    value = negative ? -value : value;
    // A positive INT32_MAX + 1, as from "2147483648", passes the loop and is refused here.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

// Same for a colour channel: any number of digits, kept modulo 256.
std::optional<uint8_t> TakeChannel(std::string_view& text) {
    SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || !IsDigit(text.front()))
        return std::nullopt;
    unsigned value = 0;
    while (!text.empty() && IsDigit(text.front())) {
        // Reducing at each step keeps the value exact modulo 256 for any length: "300" goes 3, 30,
        // 44, and "65536" gives 0.
        value = (value * 10 + unsigned(text.front() - '0')) % 256;
        text.remove_prefix(1);
    }
    // A negative channel wraps: "-1" gives 255, and "-256" gives 0.
    return uint8_t(negative ? (256 - value) % 256 : value);
}

bool TakeComma(std::string_view& text) {
    // No blanks are skipped before the comma, so "1 ,2" fails while "1, 2" passes.
    if (text.empty() || text.front() != ',')
        return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<int32_t> ParseThemeInteger(std::string_view text) {
    // The size check requires at least one digit after the prefix, so a bare "0x" falls to the
    // decimal path and fails there.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Eight digits at most: the value is the 32 bits they give.
        const std::string_view digits = text.substr(2);
        uint32_t value = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
        // The length check also refuses leading zeros past eight digits, such as "0x000000001",
        // which from_chars alone would accept as 1.
        if (digits.size() > 8 || error != std::errc() || stop != end)
            return std::nullopt;
        // Values from 0x80000000 up become negative: "0xFFFFFFFF" gives -1.
        return static_cast<int32_t>(value);
    }
    // A leading blank is refused here even though TakeDecimal would skip it, so " 5" is no
    // integer.
    if (text.empty() || text.front() == ' ' || text.front() == '\t')
        return std::nullopt;
    const std::optional<int64_t> value = TakeDecimal(text, true);
    // Anything after the number, as in "5px", makes the whole value malformed.
    if (!value || !text.empty())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

std::optional<ThemePair> ParseThemePair(std::string_view text) {
    const std::optional<int64_t> x = TakeDecimal(text, false);
    if (!x || !TakeComma(text))
        return std::nullopt;
    const std::optional<int64_t> y = TakeDecimal(text, false);
    if (!y || !text.empty())
        return std::nullopt;
    return ThemePair{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

ThemePair ClampThemePair(ThemePair pair) {
    return {std::clamp(pair.x, -kMaxThemeCoordinate, kMaxThemeCoordinate),
            std::clamp(pair.y, -kMaxThemeCoordinate, kMaxThemeCoordinate)};
}

std::optional<uint32_t> ParseThemeColor(std::string_view text) {
    const std::optional<uint8_t> red = TakeChannel(text);
    if (!red || !TakeComma(text))
        return std::nullopt;
    const std::optional<uint8_t> green = TakeChannel(text);
    if (!green || !TakeComma(text))
        return std::nullopt;
    const std::optional<uint8_t> blue = TakeChannel(text);
    if (!blue || !text.empty())
        return std::nullopt;
    // For example, "255,0,1" gives 255 + 65536 = 65791.
    return uint32_t(*red) + 256u * *green + 65536u * *blue;
}

std::optional<bool> ParseThemeBoolean(std::string_view text) {
    // The digits are checked first because they are not prefixes of the words.
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    // The empty text must be refused before the prefix tests, since it is a prefix of both words.
    if (text.empty())
        return std::nullopt;
    // Any prefix from "t" to "true" is true; the match is case-sensitive, so "True" is no boolean.
    if (std::string_view("true").starts_with(text))
        return true;
    if (std::string_view("false").starts_with(text))
        return false;
    return std::nullopt;
}

int32_t AlphaSenseOrDefault(std::optional<int32_t> value) {
    // For example, 300 or -1 gives 50, while 0 and 255 are kept.
    if (!value || *value < 0 || *value > 255)
        return kDefaultAlphaSense;
    return *value;
}

int32_t TimerElapseOrDefault(std::optional<int32_t> value) {
    if (!value)
        return kDefaultTimerElapse;
    // For example, 0 or a negative value becomes 10, and 9999 becomes 5000.
    return std::clamp(*value, kDefaultTimerElapse, kMaxTimerElapse);
}

ThemeRect RectFromPointAndSize(ThemePair point, ThemePair size) {
    // The sum is made in 64 bits and then clamped, so pt 2147483000 with size 1000 gives a right
    // edge of 2147483647 instead of wrapping.
    const auto edge = [](int32_t origin, int32_t extent) {
        return static_cast<int32_t>(std::clamp(int64_t(origin) + extent,
                                               int64_t(std::numeric_limits<int32_t>::min()),
                                               int64_t(std::numeric_limits<int32_t>::max())));
    };
    return {point.x, point.y, edge(point.x, size.x), edge(point.y, size.y)};
}

bool IsUsableSizeVariant(ThemePair variant, int32_t backgroundWidth, int32_t backgroundHeight) {
    // A zero or negative side is refused, and a variant exactly the background's size fits.
    return variant.x > 0 && variant.y > 0 && variant.x <= backgroundWidth &&
           variant.y <= backgroundHeight;
}

ThemeCaseMode ParseCaseMode(std::string_view text) {
    if (text == "upper")
        return ThemeCaseMode::kUpper;
    if (text == "lower")
        return ThemeCaseMode::kLower;
    // Any other text, empty included, means no case change.
    return ThemeCaseMode::kNone;
}

ThemeSideAlign ParseSideAlign(std::string_view text) {
    if (text == "left")
        return ThemeSideAlign::kLeft;
    if (text == "right")
        return ThemeSideAlign::kRight;
    // Any unknown text centres.
    return ThemeSideAlign::kCenter;
}

ThemeTextAlign ParseTextAlign(std::string_view text) {
    if (text == "center")
        return ThemeTextAlign::kCenter;
    if (text == "right")
        return ThemeTextAlign::kRight;
    // Any unknown text aligns left.
    return ThemeTextAlign::kLeft;
}

ThemeVerticalAlign ParseVerticalAlign(std::string_view text) {
    // Anything but "center", empty included, places the text at the top.
    return text == "center" ? ThemeVerticalAlign::kCenter : ThemeVerticalAlign::kTop;
}

ThemeFontFaces ParseFontFaces(std::string_view names, std::string_view sizes) {
    ThemeFontFaces result;
    // Names are checked first, so when both are empty the error is "no fontName".
    if (names.empty() || sizes.empty()) {
        result.error = names.empty() ? "no fontName" : "no fontSize";
        return result;
    }
    const auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        // Splitting stops after kMaxFontFaces + 1 parts, so a list of 17 or more gives 17 parts,
        // which is reported below without splitting the rest.
        while (parts.size() <= kMaxFontFaces) {
            const size_t bar = text.find('|');
            // Empty parts are kept: "A||B" gives three names, the middle one empty.
            parts.push_back(text.substr(0, bar));
            if (bar == std::string_view::npos)
                break;
            text.remove_prefix(bar + 1);
        }
        return parts;
    };
    const std::vector<std::string_view> faceNames = split(names);
    const std::vector<std::string_view> heights = split(sizes);
    if (faceNames.size() > kMaxFontFaces || heights.size() > kMaxFontFaces) {
        result.error = "more than " + std::to_string(kMaxFontFaces) + " faces";
        return result;
    }
    std::vector<int32_t> values;
    for (std::string_view height : heights) {
        // Every height is checked, including heights beyond the last name; an empty height part
        // fails to parse.
        const std::optional<int32_t> value = ParseThemeInteger(height);
        if (!value) {
            result.error = "bad fontSize \"" + std::string(height) + "\"";
            return result;
        }
        values.push_back(*value);
    }
    std::vector<ThemeFontFace> faces;
    for (size_t i = 0; i < faceNames.size(); ++i) {
        if (faceNames[i].empty()) {
            result.error = "empty face name in fontName \"" + std::string(names) + "\"";
            return result;
        }
        // values is never empty here, because sizes was not empty and split yields at least one
        // part. Names "A|B|C" with sizes "12|14" give A 12, B 14 and C 12.
        faces.push_back({std::string(faceNames[i]), i < values.size() ? values[i] : values[0]});
    }
    result.faces = std::move(faces);
    return result;
}

size_t FontEntryForIndex(size_t count, int32_t fontIndex) {
    // A negative index or one past the end gives 0, and so does a count of 0.
    if (fontIndex < 0 || size_t(fontIndex) >= count)
        return 0;
    return size_t(fontIndex);
}
