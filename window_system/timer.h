#pragma once
// Window timers: WM_TIMER with the timer id in wParam, delivered through the owner thread's queue
// when nothing else is waiting; a late timer fires once, not once per missed period.
#include <cstdint>

#include "window_system/window.h"

namespace plat {

// Shortest period, as the system's timers have.
constexpr uint32_t kMinimumTimerMs = 10;

// Starts or restarts timer `id` of the window; false when the window is not a live local one.
bool SetTimer(WindowHandle window, uintptr_t id, uint32_t milliseconds);
// False when no such timer runs.
bool KillTimer(WindowHandle window, uintptr_t id);

}  // namespace plat
