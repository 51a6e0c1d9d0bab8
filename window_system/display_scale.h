#pragma once
// How much a high-density screen enlarges the wizard: a whole factor, so that every pixel of a
// page becomes a square block and shape and hit testing scale alike.
#include <cstdint>
#include <optional>
#include <string_view>

namespace plat {

// The largest factor that keeps a page legible on any screen; beyond it a typo in a setting
// would make a window larger than the screen.
constexpr int32_t kMaxDisplayScale = 4;

// The factor for a screen of `dpi` dots per inch: 96 is 1, 192 is 2, and so on, rounded down;
// values below 96, unreadable or absurd ones give 1.
int32_t ScaleFromDpi(std::optional<double> dpi);

// The value of "Xft.dpi" in the text of the X server's resource database; nullopt when absent or
// malformed.
std::optional<double> DpiFromResources(std::string_view resources);

// A whole factor from a scale variable ("2"); nullopt when unset, malformed, or outside
// 1..kMaxDisplayScale.
std::optional<int32_t> ScaleFromVariable(const char* value);

}  // namespace plat
