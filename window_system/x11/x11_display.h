#pragma once
// The desktop display: top-level windows of the window tree shown as X11 windows. A normal
// window is borderless and shaped like its page (XShape), has a title, icons and the process's
// class hint for the task bar; a popup is override-redirect. Pixels come composed from the window
// tree and are scaled by a whole factor on high-density screens, with shape and mouse scaled alike.
// The owner thread runs the message loop here: X events, posted messages and timers in one wait.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/bitmap.h"
#include "window_system/display.h"
#include "window_system/window_backend.h"

namespace plat {

class CX11Display final : public IWindowBackend, public IDisplay {
public:
    // Connects to the X server named by DISPLAY (or `name`); null with the reason in *error when
    // there is none or it has not answered within `connectLimit`. The display becomes the
    // calling thread's until destruction.
    static std::unique_ptr<CX11Display> Open(
        std::string* error, const char* name = nullptr,
        std::chrono::milliseconds connectLimit = std::chrono::seconds(10));
    ~CX11Display() override;
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    // The exit code of the loop when the X server went away.
    static constexpr int kConnectionLostExitCode = 1;

    // Runs the thread's message loop until WM_QUIT or the loss of the X server; returns its exit
    // code.
    int RunMessageLoop();
    // One round: waits up to `milliseconds` for X events, messages or a due timer, handles
    // everything that arrived and repaints what is dirty. False once WM_QUIT was taken or the X
    // server went away (the exit code in *exitCode when not null).
    bool Pump(uint32_t milliseconds, int* exitCode = nullptr);

    // The whole factor pages are shown at (1 on ordinary screens).
    int32_t Scale() const;
    // The X window id of a top-level window (for tools and tests); 0 when none.
    unsigned long NativeWindow(WindowHandle window) const;
    // What the X server shows of the window, read back (premultiplied, unscaled size times the
    // factor); null when it cannot be read.
    BitmapPtr Capture(WindowHandle window) const;

    // IDisplay
    WindowHandle CreateTopLevel(const WindowOptions& options, WindowProc proc,
                                const RegionRect& bounds,
                                TopLevelKind kind = TopLevelKind::kNormal) override;
    bool BeginWindowDrag(WindowHandle window) override;
    RegionRect WorkArea() const override;
    void SetClipboardText(const std::wstring& text) override;
    std::wstring ClipboardText() override;
    bool SetWindowIcons(WindowHandle window, std::span<const CBitmap* const> icons) override;
    bool SetWindowTopmost(WindowHandle window, bool topmost) override;

    // IWindowBackend
    void ScheduleRepaint(WindowHandle window) override;
    void Present(WindowHandle window, const CBitmap& pixels, const CRegion& changed) override;
    void GeometryChanged(WindowHandle window, const RegionRect& bounds,
                         const CRegion& shape) override;
    void VisibilityChanged(WindowHandle window, bool visible) override;
    void Detach(WindowHandle window) override;

    struct State;

private:
    explicit CX11Display(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace plat
