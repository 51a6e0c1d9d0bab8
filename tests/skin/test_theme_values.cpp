/*
 * Table tests of the parsers that turn theme attribute text into values: integers, pairs, colours,
 * booleans, dialog numbers with their defaults, rects, alignment and case names, font face lists
 * and font index choice. Each row pairs an input with the expected result, where nullopt means the
 * text is refused.
 */
#include "skin/theme_values.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row of a parser table; nullopt in expected means the parser must refuse the text.
template <typename T>
struct ValueCase {
    const char* text;
    std::optional<T> expected;
};

// Decimal input takes an optional sign and leading zeros. 0x or 0X input is read as 32 unsigned
// bits and stored as int32_t, so 0xFFFFFFFF gives -1 while 0x100000000 is refused. Values outside
// int32_t, signed hex, surrounding spaces, trailing text and fractions are all refused.
TEST(ThemeValues, Integer) {
    const ValueCase<int32_t> cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0xFFFFFFFF", -1},
        {"0x7fffffff", 2147483647},
        // The whole value must be the number.
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"0xG", std::nullopt},
        {"-0x10", std::nullopt},
        {"12px", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseThemeInteger(c.text), c.expected) << '"' << c.text << '"';
}

// A pair is two decimal integers joined by a comma, and one space after the comma is accepted
// ("10, 20"). A space before the comma or at the end is refused. Hex is refused here even though
// the integer parser takes it, and so is a side outside int32_t.
TEST(ThemeValues, Pair) {
    const ValueCase<ThemePair> cases[] = {
        {"0,0", ThemePair{0, 0}},
        {"800,600", ThemePair{800, 600}},
        {"-5,-1", ThemePair{-5, -1}},
        {"10, 20", ThemePair{10, 20}},
        {"2147483647,-2147483648", ThemePair{2147483647, -2147483647 - 1}},
        {"10;20", std::nullopt},
        {"10,20,30", std::nullopt},
        {"10,20 ", std::nullopt},
        {"10 ,20", std::nullopt},
        {"10,", std::nullopt},
        {",20", std::nullopt},
        {"10", std::nullopt},
        {"0x10,5", std::nullopt},
        {"99999999999,1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseThemePair(c.text), c.expected) << '"' << c.text << '"';
}

// Exactly three comma-separated parts are packed as r + g*256 + b*65536, each part taken modulo
// 256. For example "256,257,511" gives 0 + 1*256 + 255*65536, and "-1,0,0" gives 255.
TEST(ThemeValues, Color) {
    const ValueCase<uint32_t> cases[] = {
        {"0,0,0", 0u},
        {"255,255,255", 0xFFFFFFu},
        {"1,2,3", 1u + 2u * 256 + 3u * 65536},
        {"256,257,511", 0u + 1u * 256 + 255u * 65536},
        {"-1,0,0", 255u},
        // Taken modulo 256 of the exact value, however many digits (10^20 - 1 = 255 mod 256).
        {"99999999999999999999,0,0", 255u},
        {"255, 128, 0", 255u + 128u * 256},
        {"1,2", std::nullopt},
        {"1,2,3,4", std::nullopt},
        {"a,b,c", std::nullopt},
        {"#FFFFFF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseThemeColor(c.text), c.expected) << '"' << c.text << '"';
}

// "1" and "0" are accepted, as is any non-empty lowercase prefix of "true" or "false": "t" and
// "tr" are true, "fals" is false. Upper case, extra characters, "01" and "2" are refused.
TEST(ThemeValues, Boolean) {
    const ValueCase<bool> cases[] = {
        {"1", true},
        {"0", false},
        {"true", true},
        {"tr", true},
        {"t", true},
        {"false", false},
        {"f", false},
        {"fals", false},
        {"", std::nullopt},
        {"2", std::nullopt},
        {"truex", std::nullopt},
        {"yes", std::nullopt},
        {"01", std::nullopt},
        {"TRUE", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseThemeBoolean(c.text), c.expected) << '"' << c.text << '"';
}

// alphaSense keeps values from 0 to 255 and gives 50 for anything else, including no value.
// timerElapse gives 10 for no value and for 3, 0, -1 and INT32_MIN, keeps 255, 256 and 300, and
// turns 60000 into 5000.
TEST(ThemeValues, DialogNumbers) {
    const struct {
        std::optional<int32_t> value;
        int32_t alphaSense;
        int32_t timerElapse;
    } cases[] = {
        {std::nullopt, 50, 10}, {0, 0, 10},        {3, 3, 10},
        {255, 255, 255},        {256, 50, 256},    {300, 50, 300},
        {-1, 50, 10},           {60000, 50, 5000}, {-2147483647 - 1, 50, 10},
    };
    for (const auto& c : cases) {
        // value_or(-999) only labels the failing row when the value is absent.
        EXPECT_EQ(AlphaSenseOrDefault(c.value), c.alphaSense) << c.value.value_or(-999);
        EXPECT_EQ(TimerElapseOrDefault(c.value), c.timerElapse) << c.value.value_or(-999);
    }
}

// right = x + width and bottom = y + height, held at the int32_t limits. 2147483647 + 10 stays
// 2147483647, and INT32_MIN + -10 stays INT32_MIN.
TEST(ThemeValues, RectFromPointAndSize) {
    const struct {
        ThemePair point, size;
        ThemeRect rect;
    } cases[] = {
        {{10, 20}, {30, 40}, {10, 20, 40, 60}},
        {{0, 0}, {0, 0}, {0, 0, 0, 0}},
        {{-5, -5}, {10, 10}, {-5, -5, 5, 5}},
        {{2147483647, 0}, {10, 1}, {2147483647, 0, 2147483647, 1}},
        {{-2147483647 - 1, 0}, {-10, 0}, {-2147483647 - 1, 0, -2147483647 - 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RectFromPointAndSize(c.point, c.size), c.rect) << c.point.x << "," << c.size.x;
}

// Names match only in exact lowercase. The unknown spellings in these rows ("Upper", "centre",
// "bottom") give kNone, kLeft and kTop.
TEST(ThemeValues, Names) {
    EXPECT_EQ(ParseCaseMode("upper"), ThemeCaseMode::kUpper);
    EXPECT_EQ(ParseCaseMode("lower"), ThemeCaseMode::kLower);
    EXPECT_EQ(ParseCaseMode("Upper"), ThemeCaseMode::kNone);
    EXPECT_EQ(ParseSideAlign("left"), ThemeSideAlign::kLeft);
    EXPECT_EQ(ParseSideAlign("right"), ThemeSideAlign::kRight);
    EXPECT_EQ(ParseSideAlign("middle"), ThemeSideAlign::kCenter);
    EXPECT_EQ(ParseTextAlign("center"), ThemeTextAlign::kCenter);
    EXPECT_EQ(ParseTextAlign("right"), ThemeTextAlign::kRight);
    EXPECT_EQ(ParseTextAlign("centre"), ThemeTextAlign::kLeft);
    EXPECT_EQ(ParseVerticalAlign("center"), ThemeVerticalAlign::kCenter);
    EXPECT_EQ(ParseVerticalAlign("bottom"), ThemeVerticalAlign::kTop);
}

// Names and sizes are both split on '|' and paired by position. A single size serves every name,
// and extra sizes are ignored. Sizes go through the integer parser, so "0x10" gives 16 and
// negatives pass. Empty lists, empty pieces, a malformed size and the 17-name list all fail with
// an error and no faces.
TEST(ThemeValues, FontFaces) {
    const struct {
        const char* names;
        const char* sizes;
        std::vector<ThemeFontFace> faces;  // empty: an error is expected
    } cases[] = {
        {"Arial", "14", {{"Arial", 14}}},
        {"Arial|Tahoma", "14", {{"Arial", 14}, {"Tahoma", 14}}},
        {"Arial|Tahoma", "14|-12", {{"Arial", 14}, {"Tahoma", -12}}},
        {"Arial", "14|16|18", {{"Arial", 14}}},
        {"Arial", "0x10", {{"Arial", 16}}},
        {"", "14", {}},
        {"Arial", "", {}},
        {"Arial||Tahoma", "14", {}},
        {"Arial|", "14", {}},
        {"Arial", "14px", {}},
        {"Arial", "14|", {}},
        {"A|A|A|A|A|A|A|A|A|A|A|A|A|A|A|A|A", "1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " / " + c.sizes);
        const ThemeFontFaces result = ParseFontFaces(c.names, c.sizes);
        EXPECT_EQ(result.faces, c.faces);
        EXPECT_EQ(result.error.empty(), !c.faces.empty()) << result.error;
    }
}

// An index from 0 to count-1 is kept, while a negative or too-large index, or a count of 0, gives
// entry 0.
TEST(ThemeValues, FontEntryForIndex) {
    const struct {
        size_t count;
        int32_t index;
        size_t entry;
    } cases[] = {
        {2, 0, 0}, {2, 1, 1}, {2, 5, 0}, {2, -1, 0}, {1, 2147483647, 0}, {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontEntryForIndex(c.count, c.index), c.entry) << c.count << " " << c.index;
}

}  // namespace
