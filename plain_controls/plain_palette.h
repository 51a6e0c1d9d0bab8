#pragma once
// The colours and font size that the system's plain windows (message box, folder chooser) share,
// so that they look like one family.
#include <cstdint>

#include "gfx/color.h"

namespace plat::plain_palette {

constexpr gfx::Color kBody{255, 255, 255, 255};
constexpr gfx::Color kCaptionBand{44, 50, 61, 255};
constexpr gfx::Color kCaptionText{244, 246, 250, 255};
constexpr gfx::Color kFooterBand{241, 242, 245, 255};
constexpr gfx::Color kFooterLine{222, 225, 230, 255};
constexpr gfx::Color kOutline{120, 126, 136, 255};
constexpr gfx::Color kClosePressed{196, 52, 52, 255};
constexpr gfx::Color kText{24, 26, 30, 255};
constexpr gfx::Color kNoteText{90, 96, 106, 255};
constexpr gfx::Color kErrorText{170, 36, 24, 255};
// The system's sans-serif face through fontconfig, at a size that reads well on any screen.
constexpr int32_t kFontHeight = -13;

}  // namespace plat::plain_palette
