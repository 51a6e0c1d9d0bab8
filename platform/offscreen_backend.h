#pragma once
// A display that exists only in memory: top-level windows are presented into bitmaps (saved as
// PNG on request), input is injected by the caller, and the calling thread's timers run on a
// virtual clock that the caller advances. It composes through exactly the same window tree as
// the X11 backend; only where the pixels go differs. Owner thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/input_messages.h"
#include "platform/virtual_clock.h"
#include "platform/window_backend.h"
#include "platform/window_tree.h"

namespace plat {

class COffscreenBackend final : public IWindowBackend {
public:
    // Puts the calling thread's timers on this backend's virtual clock until destruction, which
    // also destroys the windows still presented here.
    COffscreenBackend();
    ~COffscreenBackend() override;
    COffscreenBackend(const COffscreenBackend&) = delete;
    COffscreenBackend& operator=(const COffscreenBackend&) = delete;

    // A top-level window of the given screen rectangle presented here; kNoWindow when the window
    // or its surface cannot be made.
    WindowHandle CreateTopLevel(const WindowOptions& options, WindowProc proc,
                                const RegionRect& bounds);

    // Repaints what is dirty; returns what was redrawn.
    CRegion Update(WindowHandle window);
    // What the screen shows of the window: the presented pixels, transparent outside the shape.
    // Null for a window not presented here.
    const CBitmap* Frame(WindowHandle window) const;
    // The frame as a PNG file; false when there is none or it cannot be written.
    [[nodiscard]] bool SaveFrame(WindowHandle window, const std::string& path) const;
    // How often a repaint was asked for since the last Update of the window.
    int RepaintRequests(WindowHandle window) const;
    // Whether the window is shown (mapped, on a display).
    bool IsShown(WindowHandle window) const;

    // Input, in the window's coordinates.
    bool MouseMove(WindowHandle window, int32_t x, int32_t y);
    bool MouseDown(WindowHandle window, int32_t x, int32_t y,
                   MouseButton button = MouseButton::kLeft);
    bool MouseUp(WindowHandle window, int32_t x, int32_t y,
                 MouseButton button = MouseButton::kLeft);
    void MouseLeave(WindowHandle window);
    // Press and release.
    bool Key(WindowHandle window, uint32_t key, intptr_t modifiers = 0);
    bool Text(WindowHandle window, std::string_view utf8);

    // Moves the virtual clock forward, firing due timers in the order they fall due (each step
    // dispatches the messages waiting then). False when the messages did not run out within a
    // step (a procedure that posts itself without end).
    [[nodiscard]] bool AdvanceClock(uint32_t milliseconds);
    int64_t NowMs() const { return clock_->NowMs(); }
    // Dispatches the waiting messages; false as above. A quit message stays for the caller.
    [[nodiscard]] bool DispatchWaiting();

    // IWindowBackend
    void ScheduleRepaint(WindowHandle window) override;
    void Present(WindowHandle window, const CBitmap& pixels, const CRegion& changed) override;
    void GeometryChanged(WindowHandle window, const RegionRect& bounds,
                         const CRegion& shape) override;
    void VisibilityChanged(WindowHandle window, bool visible) override;
    void Detach(WindowHandle window) override;

private:
    struct Screen {
        BitmapPtr frame;
        CRegion shape;
        int repaintRequests = 0;
        bool visible = false;
    };

    std::shared_ptr<CVirtualClock> clock_;
    std::map<WindowHandle, Screen> screens_;
};

}  // namespace plat
