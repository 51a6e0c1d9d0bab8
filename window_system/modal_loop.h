#pragma once
// A nested message loop for a window that must be answered before its caller goes on (a message
// box): it runs the thread's messages until the caller's flag is set or the window is destroyed.
// What waits and dispatches is the display's own round (the X11 loop's Pump; in tests a step
// that injects input into the offscreen backend), so the loop never blocks where a test cannot
// reach it and never waits without a window to wait for.
#include <cstdint>
#include <functional>

#include "window_system/window.h"

namespace plat {

// One round of the thread's display: waits at most `milliseconds` for input, messages or a due
// timer and handles what arrived. False once WM_QUIT was taken, its exit code in *exitCode.
using DisplayRound = std::function<bool(uint32_t milliseconds, int* exitCode)>;

enum class ModalEnd {
    kDone,        // the flag was set
    kWindowGone,  // the window was destroyed (or never existed)
    kQuit,        // WM_QUIT came; it was posted again for the outer loop
    kNoDisplay,   // the thread has no display (any more)
};

// How long one round may wait before the flag and the window are looked at again.
constexpr uint32_t kModalRoundMs = 250;

// Runs rounds until `done` is true, `window` is destroyed, WM_QUIT comes or the thread's display
// is gone; the flag and the window are checked before every round.
ModalEnd RunModalLoop(WindowHandle window, const bool& done, const DisplayRound& round);

}  // namespace plat
