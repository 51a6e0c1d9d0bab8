#pragma once
// Reads one header of an answer's head as the engine hands it on (the status line, then header
// lines separated by CR LF or LF). Lenient on purpose: real servers and CDNs send dozens of header
// lines and status lines without a reason phrase, and a lookup of one value must not refuse them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace NetEx {

// The value of the first header line named `name` (ignoring case), blanks trimmed; the status
// line and lines without a colon are skipped. Empty when no such line exists.
std::optional<std::string_view> FindResponseHeader(std::string_view head, std::string_view name);

// "Content-Length" as a decimal number; empty when missing or not a plain number.
std::optional<uint64_t> ResponseContentLength(std::string_view head);

// The first byte position of "Content-Range: bytes FIRST-LAST/SIZE"; empty when missing or
// malformed.
std::optional<uint64_t> ResponseContentRangeStart(std::string_view head);

}  // namespace NetEx
