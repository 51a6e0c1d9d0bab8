#pragma once
// Another X client on the test's private server, speaking plain Xlib: it plays the hostile
// neighbour (a clipboard owner that misbehaves, a sender of forged events, a window killer).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>

namespace testenv {

class RawXClient {
public:
    explicit RawXClient(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (display_) {
            window_ =
                XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
            XSync(display_, False);
        }
    }
    ~RawXClient() {
        if (display_)
            XCloseDisplay(display_);
    }
    RawXClient(const RawXClient&) = delete;
    RawXClient& operator=(const RawXClient&) = delete;

    bool Connected() const { return display_ != nullptr; }
    Display* Get() const { return display_; }
    // A plain window of this client.
    Window Own() const { return window_; }
    Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

    // Handles this client's events with `handle` until `done` holds or `seconds` passed; false on
    // the timeout.
    bool Serve(const std::function<void(XEvent&)>& handle, const std::function<bool()>& done,
               int seconds = 5) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            if (done())
                break;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            (void)poll(&fd, 1, 20);
        }
        return true;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace testenv
