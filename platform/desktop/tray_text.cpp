/*
 * Cuts wide text to a number of code points by walking its UTF-16 units, stepping over a surrogate
 * pair as one, and can then convert the kept prefix to UTF-8.
 */
#include "platform/desktop/tray_text.h"

#include "platform/text/text.h"

namespace plat::desktop {

namespace {

bool IsHighSurrogate(wchar_t c) {
    return uint32_t(c) >= 0xD800 && uint32_t(c) <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t c) {
    return uint32_t(c) >= 0xDC00 && uint32_t(c) <= 0xDFFF;
}

}  // namespace

std::wstring CutToCodePoints(const std::wstring& text, size_t maxCodePoints) {
    size_t end = 0;
    for (size_t count = 0; end < text.size() && count < maxCodePoints; ++count) {
        // A high surrogate without a low one after it counts alone: with text a, U+1F600, b and a
        // limit of 2, end goes 1, then 3.
        const bool pair =
            IsHighSurrogate(text[end]) && end + 1 < text.size() && IsLowSurrogate(text[end + 1]);
        end += pair ? 2 : 1;
    }
    return text.substr(0, end);
}

std::string CutToUtf8(const std::wstring& text, size_t maxCodePoints) {
    return ToUtf8(CutToCodePoints(text, maxCodePoints));
}

}  // namespace plat::desktop
