#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

#include "window_system/desktop_windows.h"
#include "window_system/x11/x11_connect.h"

namespace plat {

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(2);
// A window manager puts each program's window into a frame of its own: two levels below the root
// hold every top-level window, with or without one.
constexpr int kLevels = 2;
// A desktop with more windows than this is not searched further.
constexpr unsigned kMaxWindows = 4096;

bool HasClass(Display* display, Window window, const std::string& className) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool match = (hint.res_name && className == hint.res_name) ||
                       (hint.res_class && className == hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

void Search(Display* display, Window parent, int level, const std::string& className,
            std::vector<uint64_t>& found, unsigned& seen) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return;
    for (unsigned i = 0; i < count && seen < kMaxWindows; ++i, ++seen) {
        if (HasClass(display, children[i], className))
            found.push_back(children[i]);
        else if (level + 1 < kLevels)
            Search(display, children[i], level + 1, className, found, seen);
    }
    if (children)
        XFree(children);
}

std::vector<uint64_t> FindX11WindowsOfClass(const std::string& className) {
    std::vector<uint64_t> found;
    bool timedOut = false;
    Display* display = ConnectWithin(nullptr, kConnectLimit, &timedOut);
    if (!display)
        return found;
    unsigned seen = 0;
    Search(display, DefaultRootWindow(display), 0, className, found, seen);
    XCloseDisplay(display);
    return found;
}

}  // namespace

void UseX11DesktopWindowFinder() {
    SetDesktopWindowFinder(FindX11WindowsOfClass);
}

}  // namespace plat
