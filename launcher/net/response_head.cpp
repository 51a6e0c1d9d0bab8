/*
 * Finds header values in a raw response head by scanning it line by line from the first newline,
 * and reads two numeric headers on top of that lookup. FindResponseHeader returns views into the
 * caller's head text, so the head must outlive every result. Both number readers go through
 * LeadingNumber, whose 19-digit cap keeps the value inside uint64_t without overflow.
 */
#include "launcher/net/response_head.h"

#include <cctype>

#include "platform/text/text.h"

namespace NetEx {

namespace {

// Unequal lengths fail at once. Each byte is lowered through unsigned char, so a non-ASCII byte
// never reaches tolower as a negative value.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Up to 19 decimal digits (no sign, no blanks) at the start of `text`; `used` tells how many.
std::optional<uint64_t> LeadingNumber(std::string_view text, size_t& used) {
    uint64_t number = 0;
    used = 0;
    // Stopping at 19 digits keeps number below 10^19, which fits in uint64_t. A 20th digit is left
    // unread and shows up as used being smaller than the text's length.
    while (used < text.size() && used < 19 &&
           std::isdigit(static_cast<unsigned char>(text[used]))) {
        number = number * 10 + static_cast<uint64_t>(text[used] - '0');
        ++used;
    }
    if (used == 0)
        return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::string_view> FindResponseHeader(std::string_view head, std::string_view name) {
    // A head without any newline yields npos here, so the loop never runs and nothing is found.
    size_t start = head.find('\n');  // the status line is no header
    while (start != std::string_view::npos && start < head.size()) {
        ++start;
        size_t end = head.find('\n', start);
        // With CR LF endings the line still ends in '\r'. That character sits after the value, so
        // only the value's trimming meets it.
        const std::string_view line = head.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const size_t colon = line.find(':');
        // The colon test comes first, which also keeps front() away from an empty line. Lines
        // starting with a blank or tab are not matched even when they hold a colon. The first
        // matching line wins, so a repeated header yields its first value.
        if (colon != std::string_view::npos &&
            EqualsNoCase(plat::TrimBlanks(line.substr(0, colon)), name) && line.front() != ' ' &&
            line.front() != '\t')
            return plat::TrimBlanks(line.substr(colon + 1));
        // On the last line end is npos, which ends the loop. Otherwise the ++start at the top
        // steps past this newline.
        start = end;
    }
    return std::nullopt;
}

std::optional<uint64_t> ResponseContentLength(std::string_view head) {
    const std::optional<std::string_view> value = FindResponseHeader(head, "Content-Length");
    if (!value)
        return std::nullopt;
    size_t used = 0;
    const std::optional<uint64_t> number = LeadingNumber(*value, used);
    // The whole value must be digits. "123" gives 123, while "12a", a sign, or a 20-digit value
    // (used stops at 19) give empty.
    return number && used == value->size() ? number : std::nullopt;
}

std::optional<uint64_t> ResponseContentRangeStart(std::string_view head) {
    std::optional<std::string_view> value = FindResponseHeader(head, "Content-Range");
    if (!value || value->size() < 6 || !EqualsNoCase(value->substr(0, 6), "bytes "))
        return std::nullopt;
    const std::string_view range = plat::TrimBlanks(value->substr(6));
    size_t used = 0;
    const std::optional<uint64_t> first = LeadingNumber(range, used);
    // Only FIRST and the '-' after it are checked. "bytes 100-199/1000" gives 100; LAST and SIZE
    // are not read.
    if (!first || used >= range.size() || range[used] != '-')
        return std::nullopt;
    return first;
}

}  // namespace NetEx
