#pragma once
// printf-style formatting of texts that come from string tables: the conversions of the format
// are read first and must match the arguments in number and kind, so that a translated table
// can never make a number be read as a text (or read an argument that is not there).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FormatArg {
    enum class Kind { kInteger, kReal, kText };
    Kind kind = Kind::kInteger;
    int64_t integer = 0;
    double real = 0;
    std::wstring text;

    static FormatArg Integer(int64_t value) { return {Kind::kInteger, value, 0, {}}; }
    static FormatArg Real(double value) { return {Kind::kReal, 0, value, {}}; }
    static FormatArg Text(std::wstring value) { return {Kind::kText, 0, 0, std::move(value)}; }
};

// The kinds the conversions of `format` take, in order ("%%" takes none). Nullopt for a format
// this formatter does not take: "%n", "%p", "*" widths, an unknown or missing conversion letter,
// or a width or precision above kMaxFieldWidth.
std::optional<std::vector<FormatArg::Kind>> FormatConversions(std::wstring_view format);

// The format filled with `args`; nullopt when its conversions do not match them exactly.
std::optional<std::wstring> FormatChecked(std::wstring_view format,
                                          std::span<const FormatArg> args);

// The widest field a conversion may ask for: a table cannot make one text take megabytes.
inline constexpr int kMaxFieldWidth = 64;
