#pragma once
// The plain message box on the desktop, for a program that has no window of its own yet (the
// launcher's start-up failures): it connects to the X server named by DISPLAY, shows the box,
// waits for the answer and disconnects.
#include <optional>

#include "plain_controls/dialogs/message_box.h"

namespace plat {

// The answer; nullopt when no box could be shown: no DISPLAY, no server, no font, or the calling
// thread already has a display (its own loop must show the box, with RunMessageBox).
std::optional<MessageBoxResult> ShowDesktopMessageBox(const MessageBoxRequest& request);

}  // namespace plat
