/*
 * Shows a message box for a thread with no display yet by opening its own X11 connection and
 * pumping it through RunMessageBox; the connection closes when the function returns.
 */
#include "plain_controls/dialogs/desktop_message_box.h"

#include <memory>
#include <string>

#include "window_system/display.h"
#include "window_system/x11/x11_display.h"

namespace plat {

std::optional<MessageBoxResult> ShowDesktopMessageBox(const MessageBoxRequest& request) {
    if (GetThreadDisplay())
        return std::nullopt;
    std::string error;
    std::unique_ptr<CX11Display> display = CX11Display::Open(&error);
    if (!display)
        return std::nullopt;
    return RunMessageBox(request, [&display](uint32_t milliseconds, int* exitCode) {
        return display->Pump(milliseconds, exitCode);
    });
}

}  // namespace plat
