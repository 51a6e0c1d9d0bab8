#include "assistant/launcher_answers.h"

#include "window_system/message.h"

LauncherAnswers::LauncherAnswers(plat::WindowHandle window, int parentPid)
    : window_(window), parentPid_(parentPid) {}

bool LauncherAnswers::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window_ == plat::kNoWindow)
        return false;
    // Looked up for every answer: the launcher may have ended and its number been given again.
    uint32_t owner = 0;
    plat::GetWindowThreadProcessId(window_, &owner);
    if (parentPid_ <= 1 || owner != static_cast<uint32_t>(parentPid_)) {
        if (log_)
            log_("answer not sent: window " + std::to_string(window_) + " belongs to process " +
                 std::to_string(owner) + ", not to the launcher " + std::to_string(parentPid_));
        return false;
    }
    return plat::PostMessage(window_, message, wParam, lParam);
}
