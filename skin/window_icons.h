#pragma once
// The pictures of the dialog's window in the task bar and the window switcher, made from the
// launcher's icon image.
#include <cstdint>
#include <span>
#include <vector>

#include "gfx/bitmap.h"

// The sizes of the big and the small window icon, in that order.
inline constexpr int32_t kBigWindowIconSide = 32;
inline constexpr int32_t kSmallWindowIconSide = 16;

// The largest icon image taken, on either side; the icons are scaled down from it, and a bigger
// one would only cost memory.
inline constexpr uint32_t kMaxWindowIconSourceSide = 1024;

// The PNG scaled to the big and the small icon size (bilinear, premultiplied); empty when the
// bytes are not a PNG or the image is larger than kMaxWindowIconSourceSide, so that a broken
// icon leaves the window without one.
std::vector<BitmapPtr> WindowIconsFromPng(std::span<const uint8_t> png);
