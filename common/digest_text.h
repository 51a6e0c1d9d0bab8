#pragma once
// Short names derived from content: the leading hex digits of a SHA-256 digest, so that nobody can
// make other bytes give the same name.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The first `digits` hex digits (at most 64) of the SHA-256 of the bytes; empty when the digest
// cannot be made.
std::string Sha256HexPrefix(std::span<const uint8_t> bytes, size_t digits);

// The value of one hex digit (either case), -1 for any other character.
int HexDigitValue(char c);
