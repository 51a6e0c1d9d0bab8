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
#include <vector>

#include "window_system/display.h"
#include "window_system/input_messages.h"
#include "window_system/virtual_clock.h"
#include "window_system/window_backend.h"
#include "window_system/window_tree.h"

namespace plat {

class COffscreenBackend final : public IWindowBackend, public IDisplay {
public:
    // Puts the calling thread's timers on this backend's virtual clock and makes it the thread's
    // display until destruction, which also destroys the windows still presented here.
    COffscreenBackend();
    ~COffscreenBackend() override;
    COffscreenBackend(const COffscreenBackend&) = delete;
    COffscreenBackend& operator=(const COffscreenBackend&) = delete;

    // IDisplay
    WindowHandle CreateTopLevel(const WindowOptions& options, WindowProc proc,
                                const RegionRect& bounds,
                                TopLevelKind kind = TopLevelKind::kNormal) override;
    // The drag follows the injected mouse moves until MouseUp.
    bool BeginWindowDrag(WindowHandle window) override;
    RegionRect WorkArea() const override { return workArea_; }
    void SetWorkArea(const RegionRect& area) { workArea_ = area; }
    // A clipboard of this backend only.
    void SetClipboardText(const std::wstring& text) override { clipboard_ = text; }
    std::wstring ClipboardText() override { return clipboard_; }
    bool SetWindowIcons(WindowHandle window, std::span<const CBitmap* const> icons) override;
    bool SetWindowTopmost(WindowHandle window, bool topmost) override;

    // The window's icons as last set (copies, in the order given); empty when it has none.
    const std::vector<BitmapPtr>& WindowIcons(WindowHandle window) const;
    bool IsTopmost(WindowHandle window) const;

    // Whether the window was made as a popup.
    bool IsPopup(WindowHandle window) const;
    // The window being dragged, kNoWindow when none.
    WindowHandle DraggedWindow() const { return drag_.window; }

    // Repaints what is dirty; returns what was redrawn.
    CRegion Update(WindowHandle window);
    // What the screen shows of the window: the presented pixels, transparent outside the shape.
    // Null for a window not presented here.
    const CBitmap* Frame(WindowHandle window) const;
    // The frame as a PNG file; false when there is none or it cannot be written.
    [[nodiscard]] bool SaveFrame(WindowHandle window, const std::string& path) const;
    // How often a repaint was asked for since the last Update of the window.
    int RepaintRequests(WindowHandle window) const;
    // Everything the window tree presented of the window since the last call (window
    // coordinates), however the repaints were triggered; the record starts empty again.
    CRegion TakePresented(WindowHandle window);
    // Whether the window is shown (mapped, on a display).
    bool IsShown(WindowHandle window) const;

    // Input, in the window's coordinates.
    bool MouseMove(WindowHandle window, int32_t x, int32_t y);
    bool MouseDown(WindowHandle window, int32_t x, int32_t y,
                   MouseButton button = MouseButton::kLeft);
    bool MouseUp(WindowHandle window, int32_t x, int32_t y,
                 MouseButton button = MouseButton::kLeft);
    void MouseLeave(WindowHandle window);
    // Notches of the wheel (positive away from the user).
    bool Wheel(WindowHandle window, int32_t x, int32_t y, int32_t notches);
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
        CRegion presented;  // union of the regions given to Present since TakePresented
        int repaintRequests = 0;
        bool visible = false;
        bool popup = false;
        bool topmost = false;
        std::vector<BitmapPtr> icons;
    };
    struct Drag {
        WindowHandle window = kNoWindow;
        int32_t lastScreenX = 0;  // mouse position on the screen at the last step
        int32_t lastScreenY = 0;
        bool pending = true;  // no mouse position known since the drag began
    };
    struct Press {
        WindowHandle window = kNoWindow;  // where the left button last went down
        int32_t x = 0;
        int32_t y = 0;
    };

    // Moves the dragged window along with the mouse at (x, y) of `window`; true while dragging.
    bool FollowDrag(WindowHandle window, int32_t x, int32_t y);
    void EndDrag();

    std::shared_ptr<CVirtualClock> clock_;
    std::map<WindowHandle, Screen> screens_;
    RegionRect workArea_{0, 0, 1920, 1080};
    Drag drag_;
    Press press_;
    std::wstring clipboard_;
};

}  // namespace plat
