/*
 * Registers an opener that makes the desktop session an X11 display: each open connects through
 * CX11Display::Open and wraps the display in a session whose Pump runs one round of its loop.
 */
#include "window_system/desktop_session.h"
#include "window_system/x11/x11_display.h"

namespace plat {

namespace {

class CX11Session final : public IDesktopSession {
public:
    explicit CX11Session(std::unique_ptr<CX11Display> display) : display_(std::move(display)) {}
    bool Pump(uint32_t milliseconds, int* exitCode) override {
        return display_->Pump(milliseconds, exitCode);
    }

private:
    std::unique_ptr<CX11Display> display_;
};

}  // namespace

void UseX11DesktopSession() {
    // On a failed connection the reason goes to *error when the caller asked for one, and no
    // session is returned.
    SetDesktopSessionOpener([](std::string* error) -> std::unique_ptr<IDesktopSession> {
        std::string why;
        std::unique_ptr<CX11Display> display = CX11Display::Open(&why);
        if (!display) {
            if (error)
                *error = why;
            return nullptr;
        }
        return std::make_unique<CX11Session>(std::move(display));
    });
}

}  // namespace plat
