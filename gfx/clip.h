#pragma once
// The part of a destination bitmap an operation may change.
#include <limits>

#include "gfx/region.h"

namespace gfx {

struct Clip {
    static constexpr RegionRect kEverywhere{
        std::numeric_limits<int32_t>::min() / 2, std::numeric_limits<int32_t>::min() / 2,
        std::numeric_limits<int32_t>::max() / 2, std::numeric_limits<int32_t>::max() / 2};

    RegionRect rect = kEverywhere;
    const CRegion* region = nullptr;  // when set, also limited to it; not owned
};

}  // namespace gfx
