/*
 * Converts between wide strings, UTF-8 and UTF-16LE bytes, and offers ASCII-only trimming and case
 * folding. ForEachCodePoint is the shared reader of wide input: it joins surrogate pairs and
 * leaves each caller to handle invalid values, which AppendUtf8 replaces with U+FFFD. FromUtf8 and
 * FromUtf16Le decode the other way and never fail: bad UTF-8 becomes U+FFFD, and an unpaired
 * UTF-16 unit is kept as it is.
 */
#include "platform/text/text.h"

namespace plat {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
    // Out-of-range values and lone surrogates become U+FFFD, so each call appends valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Reads code points from wide text, joining UTF-16 surrogate pairs where they appear.
template <typename Fn>
void ForEachCodePoint(const std::wstring& wide, Fn fn) {
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t cp = uint32_t(wide[i]);
        // A high surrogate with no low one after it is passed on unchanged as its own value.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
            uint32_t low = uint32_t(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        fn(cp);
    }
}

}  // namespace

std::string ToUtf8(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    ForEachCodePoint(wide, [&](uint32_t cp) { AppendUtf8(out, cp); });
    return out;
}

std::wstring FromUtf8(const std::string& utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        uint8_t b = uint8_t(utf8[i]);
        uint32_t cp;
        int extra;
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            out.push_back(wchar_t(0xFFFD));
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            // On a missing or wrong continuation byte only the lead byte is consumed; the bytes
            // after it are read again, and a stray continuation byte falls into the U+FFFD branch
            // above.
            if (i + k >= n || (uint8_t(utf8[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(wchar_t(0xFFFD));
            ++i;
            continue;
        }
        // Overlong forms are refused by a minimum value per length: C0 80 decodes to 0, below
        // 0x80, and becomes a single U+FFFD for both bytes.
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        out.push_back(wchar_t(cp));
        i += size_t(extra) + 1;
    }
    return out;
}

std::vector<uint8_t> ToUtf16Le(const std::wstring& wide) {
    std::vector<uint8_t> out;
    out.reserve(wide.size() * 2);
    auto unit = [&](uint32_t u) {
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t(u >> 8));
    };
    ForEachCodePoint(wide, [&](uint32_t cp) {
        if (cp > 0x10FFFF)
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Example: 0x1F600 - 0x10000 = 0xF600, which gives the units D83D and DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    });
    return out;
}

size_t Utf16Length(const std::wstring& wide) {
    size_t units = 0;
    ForEachCodePoint(wide,
                     [&](uint32_t cp) { units += (cp >= 0x10000 && cp <= 0x10FFFF) ? 2 : 1; });
    return units;
}

std::wstring FromUtf16Le(const uint8_t* data, size_t byteCount) {
    std::wstring out;
    // An odd last byte is ignored; an unpaired surrogate is kept as it is.
    size_t units = byteCount / 2;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = uint32_t(data[2 * i]) | (uint32_t(data[2 * i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t low = uint32_t(data[2 * i + 2]) | (uint32_t(data[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(wchar_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        out.push_back(wchar_t(u));
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A trailing carriage return is cut too, so a line with a CRLF ending loses it; the result is
    // a view into the caller's text.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::wstring AsciiLower(const std::wstring& text) {
    std::wstring out(text);
    for (auto& c : out)
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    return out;
}

std::string AsciiLower(const std::string& text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    // Only A to Z are folded; every other character must match exactly.
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

}  // namespace plat
