#pragma once
// The maintenance page that servers send with status 502 or 503: a title, a first line, and a
// second line that names the time the service should be back.
#include <cstdint>
#include <functional>
#include <string>

namespace NetEx {

// Formats a moment (milliseconds since 1970, UTC) as the user's local date and time in UTF-8;
// false when it cannot.
using MaintenanceTimeFormatter = std::function<bool(int64_t utcMs, std::string& out)>;

// Reads the answer for the language `languageId`. On success `title` and `text` hold the title and
// the first line; when the page names a time later than `nowMs`, `text` goes on with an empty
// line and the second line with the formatted time in its place, and `hasTime` is true. False for
// an empty answer or language, a text that is not XML, a page without title or first line, or a
// time that cannot be formatted; the outputs are then untouched.
bool ParseHttx503Answer(const std::string& answer, const std::string& languageId,
                        std::string& title, std::string& text, bool& hasTime,
                        const MaintenanceTimeFormatter& formatTime, int64_t nowMs);

// Milliseconds since 1970 of a UTC date and time; false for a date that does not exist.
bool UtcMilliseconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                     int64_t& out);

}  // namespace NetEx
