/*
 * Converts milliseconds since 1970 into local calendar fields or into a "date time zone" string
 * through localtime_r, which follows the process's time zone.
 */
#include <time.h>

#include "platform/time/clock.h"
#include "platform/time/local_time.h"

namespace plat {

bool ToLocalTime(int64_t msSince1970, LocalTime& out) {
    // The division cuts toward zero, so -1500 ms becomes second -1 and the milliseconds are
    // dropped.
    const time_t seconds = static_cast<time_t>(msSince1970 / 1000);
    struct tm local {};
    if (!localtime_r(&seconds, &local))
        return false;
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    out = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

bool FormatLocalDateTime(int64_t msSince1970, std::string& out) {
    const time_t seconds = static_cast<time_t>(msSince1970 / 1000);
    struct tm local {};
    if (!localtime_r(&seconds, &local))
        return false;
    char text[64];
    // strftime returns 0 when the text does not fit in 64 bytes, which counts as failure.
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
    if (length == 0)
        return false;
    out.assign(text, length);
    return true;
}

LocalTime LocalTimeNow() {
    LocalTime result;
    ToLocalTime(SystemTimeMs(), result);  // stays all zero when the system cannot convert
    return result;
}

}  // namespace plat
