/*
 * Reads the system wall clock as whole milliseconds since 1970 UTC; the value jumps whenever the
 * clock is set.
 */
#include <chrono>

#include "platform/time/clock.h"

namespace plat {

int64_t SystemTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace plat
