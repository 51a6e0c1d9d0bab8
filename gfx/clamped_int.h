#pragma once
// Geometry is computed in 64 bits from theme values, text widths and scroll offsets, then held
// within int32 so that no sum of margins, widths or counters can wrap around.
#include <algorithm>
#include <cstdint>
#include <limits>

inline int32_t ClampToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}
