#pragma once
// The focus cue of the skin controls: a two-line ring just inside a control's shape, drawn while
// the control has the keyboard focus and the focus cues are on (the focus was moved with Tab).
#include <cstdint>

#include "gfx/painter.h"
#include "gfx/region.h"
#include "skin/theme_attributes.h"
#include "window_system/window.h"

// A blue that stands out from both dark and light pages; COLORREF order (0x00BBGGRR).
inline constexpr uint32_t kDefaultFocusColor = 0x00D77800;

// "focusColor" of the element, else of its profile, else kDefaultFocusColor.
uint32_t ReadFocusColor(const ThemeAttributeSource& source);

// True while the window has the focus and the cues are on.
bool ShowsFocusCue(plat::WindowHandle window);

// Draws the ring inside `shape` (null: the whole width x height) in the control's coordinates:
// the outer line in `color` with its corners cut, the inner line in white or black, whichever
// differs more from `color`, so that the ring shows over any button and page.
void DrawFocusCue(gfx::CPainter& painter, int32_t width, int32_t height, const CRegion* shape,
                  uint32_t color);
