#pragma once
// Wall-clock time as milliseconds since 1970 (UTC), and its local calendar form.
#include <cstdint>

#include "platform/time/local_time.h"

namespace plat {

int64_t SystemTimeMs();
// The local date and time of a moment; false when the system cannot convert it.
bool ToLocalTime(int64_t msSince1970, LocalTime& out);

}  // namespace plat
