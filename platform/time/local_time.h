#pragma once
// The local wall-clock date and time, as the logs stamp them.
#include <cstdint>
#include <string>

namespace plat {

struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
};

LocalTime LocalTimeNow();

// A moment (milliseconds since 1970, UTC) as the local date and time with the zone's name,
// "2024-05-17 16:30 CEST"; false when the system cannot convert it.
bool FormatLocalDateTime(int64_t msSince1970, std::string& out);

}  // namespace plat
