#pragma once
// The connection of a program that shows windows to the desktop's display. The display library
// linked into the program registers how to open it (UseX11DesktopSession); a program without one
// (or a machine without a display) gets none and runs without windows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

class IDesktopSession {
public:
    virtual ~IDesktopSession() = default;
    // One round of the thread's loop: waits at most `milliseconds` for input, messages or a due
    // timer and handles what arrived. False once WM_QUIT was taken or the display went away.
    virtual bool Pump(uint32_t milliseconds, int* exitCode) = 0;
};

using DesktopSessionOpener = std::function<std::unique_ptr<IDesktopSession>(std::string* error)>;

// Any thread; the last registration wins.
void SetDesktopSessionOpener(DesktopSessionOpener opener);
// The display becomes the calling thread's until the session goes. Null with the reason in
// *error without a display library or when the display cannot be reached.
std::unique_ptr<IDesktopSession> OpenDesktopSession(std::string* error);
// Registers the X11 display (DISPLAY).
void UseX11DesktopSession();

}  // namespace plat
