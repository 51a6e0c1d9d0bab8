#pragma once
// The local wall-clock date and time, as the logs stamp them.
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

}  // namespace plat
