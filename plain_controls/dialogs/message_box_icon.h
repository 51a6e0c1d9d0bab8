#pragma once
// The icons of the plain message box, drawn from shapes (no image files): a red disc with a
// cross for an error, an amber triangle with an exclamation mark for a warning, a blue disc with
// an "i" for information. Edges are smoothed by sampling each pixel 4 x 4 times.
#include <cstdint>

#include "gfx/bitmap.h"

namespace plat {

enum class MessageBoxIcon { kNone, kError, kWarning, kInformation };

// A square icon of `size` pixels (premultiplied, transparent around the shape); null for kNone
// or a size the bitmap refuses.
BitmapPtr DrawMessageBoxIcon(MessageBoxIcon icon, int32_t size);

}  // namespace plat
