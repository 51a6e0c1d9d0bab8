/*
 * Expands a step label's format by its own scan, so that at most two integer conversions ever take
 * an argument. FormatStepLabel walks the text and copies plain characters and "%%". Each
 * conversion it accepts is rebuilt by FormatInteger into a minimal printf format and run on step
 * or total.
 */
#include "skin/step_label_format.h"

#include <algorithm>
#include <cwchar>

namespace {

bool IsFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'0' || c == L'#';
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Widths beyond this only pad; they are held here so the buffer below always holds the text.
constexpr int kMaxWidth = 32;

// The number as the conversion asks ("%", flags, width, d/i/u).
std::wstring FormatInteger(const std::wstring& conversion, int32_t value) {
    std::wstring printfFormat = L"%";
    size_t i = 1;
    while (i < conversion.size() && IsFlag(conversion[i]))
        printfFormat += conversion[i++];
    int width = 0;
    for (; i < conversion.size() && IsDigit(conversion[i]); ++i)
        width = std::min(kMaxWidth, width * 10 + int(conversion[i] - L'0'));
    if (width > 0)
        printfFormat += std::to_wstring(width);
    // Callers pass only conversions that end in d, i or u. Both d and i format as signed d, while
    // u reinterprets the value, so −1 prints 4294967295.
    const bool isUnsigned = conversion.back() == L'u';
    printfFormat += isUnsigned ? L"u" : L"d";
    wchar_t buffer[64];
    const int written = isUnsigned
                            ? std::swprintf(buffer, 64, printfFormat.c_str(), uint32_t(value))
                            : std::swprintf(buffer, 64, printfFormat.c_str(), int(value));
    return written < 0 ? std::wstring() : std::wstring(buffer, size_t(written));
}

}  // namespace

std::wstring FormatStepLabel(const std::wstring& format, int32_t step, int32_t total) {
    const int32_t values[] = {step, total};
    size_t used = 0;
    std::wstring out;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != L'%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
            i += 2;
            continue;
        }
        size_t end = i + 1;
        while (end < format.size() && IsFlag(format[end]))
            ++end;
        while (end < format.size() && IsDigit(format[end]))
            ++end;
        const bool integer = end < format.size() &&
                             (format[end] == L'd' || format[end] == L'i' || format[end] == L'u');
        // A third integer conversion, or a % followed by anything else, is copied one character at
        // a time, so "%s" stays literal text.
        if (!integer || used == 2) {
            // Not ours to fill: the text keeps it.
            out += format[i++];
            continue;
        }
        out += FormatInteger(format.substr(i, end + 1 - i), values[used++]);
        i = end + 1;
    }
    return out;
}
