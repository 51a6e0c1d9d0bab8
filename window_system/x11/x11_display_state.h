#pragma once
// What the X11 display keeps between its pieces (windows, events, clipboard). Only the
// *_x11.cpp files see it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <set>
#include <string>

#include "window_system/x11/x11_display.h"

namespace plat {

struct X11Native {
    Window xid = 0;
    XIC inputContext = nullptr;
    bool popup = false;
    bool mapped = false;
    bool topmost = false;  // kept above others; the desktop forgets it when the window unmaps
    RegionRect bounds;     // unscaled, on the screen
};

struct CX11Display::State {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    int32_t scale = 1;
    int wakeFd = -1;  // an eventfd that posted messages and timers signal
    XIM inputMethod = nullptr;
    bool connectionLost = false;  // the X server went away: nothing more can be shown

    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    Atom netWmName = 0;
    Atom netWmIcon = 0;
    Atom netWmState = 0;
    Atom netWmStateAbove = 0;
    Atom netWmWindowType = 0;
    Atom netWmTypeDropdown = 0;
    Atom netWorkArea = 0;
    Atom motifHints = 0;
    Atom utf8String = 0;
    Atom clipboard = 0;
    Atom targets = 0;
    Atom transfer = 0;  // our property for incoming selections

    std::map<WindowHandle, X11Native> windows;
    std::map<Window, WindowHandle> byNative;
    std::set<WindowHandle> repaintPending;

    std::wstring clipboardText;  // what we offer while we own the clipboard
    bool clipboardOwner = false;

    WindowHandle dragWindow = kNoWindow;
    int dragRootX = 0;
    int dragRootY = 0;
    int lastRootX = 0;  // the pointer at the last button press, on the root window
    int lastRootY = 0;

    X11Native* Find(WindowHandle window) {
        auto it = windows.find(window);
        return it == windows.end() ? nullptr : &it->second;
    }
    WindowHandle FromNative(Window xid) const {
        auto it = byNative.find(xid);
        return it == byNative.end() ? kNoWindow : it->second;
    }
};

// Drops what the display keeps for a window; `destroyNative` also destroys its X window, which
// is already gone when another client destroyed it (x11_display_x11.cpp).
void ForgetNativeWindow(CX11Display::State& state, WindowHandle window, bool destroyNative);
// Events (x11_events_x11.cpp).
void HandleX11Event(CX11Display::State& state, XEvent& event);
// Clipboard (x11_clipboard_x11.cpp).
void AnswerSelectionRequest(CX11Display::State& state, const XSelectionRequestEvent& request);

}  // namespace plat
