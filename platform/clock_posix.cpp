/*
 * Reads the wall clock as milliseconds since 1970 and splits such a time into local calendar
 * fields with the reentrant localtime_r.
 */
#include <time.h>

#include <chrono>

#include "platform/clock.h"

namespace plat {

int64_t SystemTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ToLocalTime(int64_t msSince1970, LocalTime& out) {
    // Integer division drops the milliseconds.
    const time_t seconds = static_cast<time_t>(msSince1970 / 1000);
    struct tm local {};
    if (!localtime_r(&seconds, &local))
        return false;
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    out = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

}  // namespace plat
