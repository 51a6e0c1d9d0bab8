#pragma once
// Mouse input of the window tree: hit testing, routing, capture and leave tracking. The Deliver*
// calls are what a backend feeds in; they run the receivers' procedures synchronously on the
// calling thread (the owner of the tree) and use top-level coordinates.
#include <cstdint>
#include <optional>

#include "window_system/input_messages.h"
#include "window_system/window.h"

namespace plat {

// The window of the tree under a point in the top level's coordinates: children front to back,
// deepest first, skipping hidden and disabled ones and those that answer WM_NCHITTEST with
// HTTRANSPARENT there (the point falls through to what lies below); the top level when no child
// takes the point. kNoWindow outside the top level's shape or when it is disabled.
WindowHandle WindowFromPoint(WindowHandle topLevel, int32_t x, int32_t y);

// Sends all mouse input of the thread's trees to the window, wherever the mouse is, until the
// capture is released or the window hides, is disabled or destroyed. The window losing the
// capture gets WM_CAPTURECHANGED. Returns the previous capture window (kNoWindow also when the
// window is unknown, which changes nothing).
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// Asks for one WM_MOUSELEAVE when the mouse is no longer over the window (another window is under
// it, or it left the top level). When it is not over the window now, the message is posted at
// once. False for an unknown window.
bool TrackMouseLeave(WindowHandle window);

// A second left press on the same window within this time of the first and this many pixels of
// it on either axis is a double click, for windows made with ChildWindowOptions::doubleClicks.
// Time runs on the thread's timer clock (virtual on the offscreen backend). The press after a
// double click starts over, and a right press in between breaks the pair.
constexpr int64_t kDoubleClickTimeMs = 500;
constexpr int32_t kDoubleClickSlop = 2;

// Backend entry points; false when no window took the input.
bool DeliverMouseMove(WindowHandle topLevel, int32_t x, int32_t y);
// `timeMs` is when the press happened on the backend's own clock (a display server stamps its
// events); without it, the thread's timer clock at delivery.
bool DeliverMouseButton(WindowHandle topLevel, MouseButton button, bool down, int32_t x, int32_t y,
                        std::optional<int64_t> timeMs = std::nullopt);
// The wheel turned by `delta` (120 a notch, positive away from the user) with the mouse at
// (x, y): WM_MOUSEWHEEL to the window under the mouse (or the capture).
bool DeliverMouseWheel(WindowHandle topLevel, int32_t delta, int32_t x, int32_t y);
// The mouse left the top level.
void DeliverMouseLeave(WindowHandle topLevel);

}  // namespace plat
