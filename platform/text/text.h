#pragma once
// Conversions between the system's "wide" text (std::wstring, one code point or UTF-16 unit per
// element) and UTF-8 / UTF-16LE bytes. Invalid input is replaced by U+FFFD, never dropped silently.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::string ToUtf8(const std::wstring& wide);
std::wstring FromUtf8(const std::string& utf8);
// UTF-16LE byte form used inside binary formats that demand it.
std::vector<uint8_t> ToUtf16Le(const std::wstring& wide);
std::wstring FromUtf16Le(const uint8_t* data, size_t byteCount);
// The number of UTF-16 units ToUtf16Le writes (a character beyond the basic plane takes two).
size_t Utf16Length(const std::wstring& wide);
// ASCII-only case folding, as the system's case-insensitive comparisons of file names need.
std::wstring AsciiLower(const std::wstring& text);
std::string AsciiLower(const std::string& text);
// The text without the blanks and tabs around it, and without a line end's carriage return.
std::string_view TrimBlanks(std::string_view text);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace plat
