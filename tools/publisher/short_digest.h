#pragma once
#include <string>

// The first 64 bits of the SHA-256 of `text`, as 16 lower-case hexadecimal digits: names and
// versions derived from content.
std::string ShortDigest(const std::string& text);
