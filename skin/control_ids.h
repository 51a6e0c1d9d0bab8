#pragma once
// The control identifiers that the logic object addresses controls by, keyed by the "func" name
// a theme gives each control.
#include <cstdint>
#include <string_view>

// No identifier: an empty or unknown name (0xFFFF as a WM_COMMAND identifier).
inline constexpr int32_t kNoControlId = -1;
// "close": the caption close button; the keyboard's default and cancel actions arrive as it.
inline constexpr int32_t kCloseControlId = 12345;

// The identifier of a name (exact, case-sensitive); kNoControlId when it has none. Besides the
// wizard's catalogue: "download_speed_info" (12450, speed and time left of a download) and
// "speed_limit" (12451, the download speed limit choice) with its caption "text_speed_limit"
// (12452).
int32_t ControlIdFromName(std::string_view name);
