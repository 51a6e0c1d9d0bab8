#pragma once
// Entry names of RAR file blocks, turned into UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

// An 8-bit name in the OEM code page (437, the code page RAR writers on DOS and Windows use) as
// UTF-8; ASCII passes unchanged.
std::string RarOemNameToUtf8(const uint8_t* name, size_t size);

// The name field of a block that carries the Unicode flag: either UTF-8 (no zero byte), or the
// 8-bit name, a zero byte and RAR's compact encoding of the UTF-16 name. Falls back to the 8-bit
// name when the encoded part is unusable.
std::string RarUnicodeNameToUtf8(const uint8_t* field, size_t size);

// Appends a code point as UTF-8 (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, uint32_t codePoint);
