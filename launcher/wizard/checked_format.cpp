/*
 * Formats printf-style wide texts only after checking them. FormatConversions walks the format
 * once and parses each conversion with ReadConversion into a Conversion record, giving the
 * argument kinds in order. FormatChecked runs that pass first and refuses any mismatch in count or
 * kind. It then walks the format again, copying plain characters and handing each conversion and
 * its argument to FormatOne. For numbers, FormatOne rebuilds a narrow printf conversion with
 * NarrowConversion and prints it into a fixed stack buffer; it pads or cuts text arguments itself.
 */
#include "launcher/wizard/checked_format.h"

#include <cstdio>

#include "platform/text/text.h"

namespace {

// One parsed conversion; -1 in width or precision means the format gave none, and kind is the
// argument kind the letter takes.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    wchar_t letter = 0;
    FormatArg::Kind kind = FormatArg::Kind::kInteger;
};

// Reads at most two decimal digits into value; a third digit or a value above kMaxFieldWidth
// fails, so "%100d" and "%65d" are refused while "%64d" is taken. No digits at all leaves value 0,
// so "%.f" means precision 0.
bool ReadNumber(std::wstring_view format, size_t& at, int& value) {
    value = 0;
    size_t digits = 0;
    while (at < format.size() && format[at] >= L'0' && format[at] <= L'9') {
        value = value * 10 + int(format[at] - L'0');
        ++at;
        if (++digits > 2 || value > kMaxFieldWidth)
            return false;
    }
    return true;
}

// Reads the conversion that starts after the '%' at `at`; `at` ends after its letter.
std::optional<Conversion> ReadConversion(std::wstring_view format, size_t& at) {
    Conversion c;
    while (at < format.size() &&
           std::wstring_view(L"-+ #0").find(format[at]) != std::wstring_view::npos)
        c.flags.push_back(char(format[at++]));
    // A width starts with 1 to 9 only, because a leading 0 was already taken as a flag above; a
    // "*" is not read here and ends as an unknown letter below.
    if (at < format.size() && format[at] >= L'1' && format[at] <= L'9') {
        if (!ReadNumber(format, at, c.width))
            return std::nullopt;
    }
    if (at < format.size() && format[at] == L'.') {
        ++at;
        if (!ReadNumber(format, at, c.precision))
            return std::nullopt;
    }
    // Length modifiers change nothing here: every argument is passed at its widest.
    while (at < format.size() &&
           std::wstring_view(L"hlLqjzt").find(format[at]) != std::wstring_view::npos)
        ++at;
    if (at >= format.size())
        return std::nullopt;
    c.letter = format[at++];
    switch (c.letter) {
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X':
        case L'o':
        case L'c':
            c.kind = FormatArg::Kind::kInteger;
            return c;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
            c.kind = FormatArg::Kind::kReal;
            return c;
        case L's':
        case L'S':
            c.kind = FormatArg::Kind::kText;
            return c;
        // Any other letter, "n", "p" and "*" among them, refuses the whole format.
        default:
            return std::nullopt;
    }
}

// Rebuilds the conversion for snprintf with the given letters: flags "-", width 8, precision 2 and
// "lld" give "%-8.2lld". The flags are ASCII, so char() keeps them.
std::string NarrowConversion(const Conversion& c, const char* letters) {
    std::string conversion = "%" + c.flags;
    if (c.width >= 0)
        conversion += std::to_string(c.width);
    if (c.precision >= 0)
        conversion += "." + std::to_string(c.precision);
    return conversion + letters;
}

std::wstring FormatOne(const Conversion& c, const FormatArg& arg) {
    // Width and precision are at most 64 and reals are clamped below, so no printed field comes
    // near the size of this buffer.
    char out[kMaxFieldWidth + 400];
    switch (c.kind) {
        case FormatArg::Kind::kInteger: {
            if (c.letter == L'c') {
                // The character gets spaces before it up to the width: width 3 gives two spaces
                // and the character.
                std::wstring one(1, wchar_t(arg.integer));
                return c.width > 1 ? std::wstring(size_t(c.width - 1), L' ') + one : one;
            }
            if (c.letter == L'd' || c.letter == L'i') {
                std::snprintf(out, sizeof out, NarrowConversion(c, "lld").c_str(),
                              static_cast<long long>(arg.integer));
            } else {
                // These letters print the 64 bits as unsigned, so -1 with "%x" gives
                // ffffffffffffffff.
                const char* letters = c.letter == L'u'   ? "llu"
                                      : c.letter == L'x' ? "llx"
                                      : c.letter == L'X' ? "llX"
                                                         : "llo";
                std::snprintf(out, sizeof out, NarrowConversion(c, letters).c_str(),
                              static_cast<unsigned long long>(arg.integer));
            }
            return plat::FromUtf8(out);
        }
        case FormatArg::Kind::kReal: {
            const char letter[2] = {char(c.letter), 0};
            // Huge values would print hundreds of digits; no progress text needs them.
            const double value = arg.real > 1e15 ? 1e15 : arg.real < -1e15 ? -1e15 : arg.real;
            std::snprintf(out, sizeof out, NarrowConversion(c, letter).c_str(), value);
            return plat::FromUtf8(out);
        }
        case FormatArg::Kind::kText: {
            std::wstring text = arg.text;
            // Precision cuts the text and width pads it: "%-6.3s" with "abcdef" gives "abc" and
            // three spaces, "%6.3s" the spaces first.
            if (c.precision >= 0 && text.size() > size_t(c.precision))
                text.resize(size_t(c.precision));
            if (c.width > 0 && text.size() < size_t(c.width)) {
                const std::wstring pad(size_t(c.width) - text.size(), L' ');
                text = c.flags.find('-') != std::string::npos ? text + pad : pad + text;
            }
            return text;
        }
    }
    return {};
}

}  // namespace

std::optional<std::vector<FormatArg::Kind>> FormatConversions(std::wstring_view format) {
    std::vector<FormatArg::Kind> kinds;
    for (size_t at = 0; at < format.size();) {
        if (format[at++] != L'%')
            continue;
        if (at < format.size() && format[at] == L'%') {
            ++at;
            continue;
        }
        std::optional<Conversion> c = ReadConversion(format, at);
        if (!c)
            return std::nullopt;
        kinds.push_back(c->kind);
    }
    return kinds;
}

std::optional<std::wstring> FormatChecked(std::wstring_view format,
                                          std::span<const FormatArg> args) {
    const std::optional<std::vector<FormatArg::Kind>> kinds = FormatConversions(format);
    // Counts and kinds are checked before anything is printed; a format that cannot be read, such
    // as one ending in a lone "%", fails here.
    if (!kinds || kinds->size() != args.size())
        return std::nullopt;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((*kinds)[i] != args[i].kind)
            return std::nullopt;
    }
    std::wstring out;
    size_t next = 0;
    for (size_t at = 0; at < format.size();) {
        const wchar_t ch = format[at++];
        if (ch != L'%') {
            out.push_back(ch);
            continue;
        }
        if (at < format.size() && format[at] == L'%') {
            out.push_back(L'%');
            ++at;
            continue;
        }
        // The first pass read this same format without failing, so c is set here and next stays
        // below args.size().
        const std::optional<Conversion> c = ReadConversion(format, at);
        out += FormatOne(*c, args[next++]);
    }
    return out;
}
