#pragma once
// Recognising a running client: a top-level window of the configured class that answers the
// identity question (WM_COPYDATA 1000 with the short name) with a non-zero result.
#include <cstdint>
#include <string>

#include "window_system/window.h"

class CLogImplW;

// dwData of the identity question.
inline constexpr uintptr_t kClientIdentityQuestion = 1000;
// How long one window may take to answer, so that a hung client cannot block the launcher.
inline constexpr uint32_t kClientIdentityTimeoutMs = 5000;

struct ClientWindowQuery {
    std::wstring className;  // exact, case-sensitive
    std::string shortName;
    uint32_t answerLimitMs = kClientIdentityTimeoutMs;
};

// The first client window that claims the short name, or kNoWindow. Logs each window looked at.
plat::WindowHandle FindClientWindow(const ClientWindowQuery& query, CLogImplW* log);

// Restores the window (searching first when none is given) and brings it to the front. The
// window that was activated, kNoWindow when none was found.
plat::WindowHandle ActivateClientWindow(plat::WindowHandle window, const ClientWindowQuery& query,
                                        CLogImplW* log);
