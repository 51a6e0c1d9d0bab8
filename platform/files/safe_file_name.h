#pragma once
// Turning names that come from callers (named objects, registry keys) into single, harmless file
// names (internal to platform/).
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::detail {

uint64_t Fnv1a64(const void* data, size_t size);

// Every byte that `keep` rejects becomes "%XX", so no name can hold a separator or be "." or "..".
// A result longer than maxLength is cut (never inside a UTF-8 sequence) and ends in "~" and a hash
// of the whole name, so that distinct long names stay distinct.
std::string EscapeFileName(const std::string& utf8, bool (*keep)(unsigned char), size_t maxLength);

}  // namespace plat::detail
