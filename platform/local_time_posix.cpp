/*
 * Reads the wall clock once and splits it into local calendar fields with localtime_r, which other
 * threads cannot disturb.
 */
#include <time.h>

#include "platform/local_time.h"

namespace plat {

LocalTime LocalTimeNow() {
    time_t now = ::time(nullptr);
    struct tm parts {};
    LocalTime result;
    // When localtime_r fails, every field stays 0.
    if (!::localtime_r(&now, &parts))
        return result;
    // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 becomes month 1.
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    return result;
}

}  // namespace plat
