#pragma once
// The display the calling thread's windows appear on: the offscreen backend in tests and tools,
// X11 on a desktop. The toolkit makes its top-level windows (the dialog, drop-down lists, message
// boxes) and starts window drags through it without knowing which display it is.
#include <cstdint>
#include <span>
#include <string>

#include "gfx/bitmap.h"
#include "gfx/region.h"
#include "window_system/window.h"

namespace plat {

// The size/move loop of a dragged window brackets the drag with these (no parameters).
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;

enum class TopLevelKind {
    kNormal,  // a window the desktop manages: task-bar entry, title and icon
    kPopup,   // a drop-down or menu: no frame, no task-bar entry, shown above everything
};

class IDisplay {
public:
    virtual ~IDisplay() = default;
    // A top-level window of the given screen rectangle with a surface presented here; kNoWindow
    // when the window or its surface cannot be made.
    virtual WindowHandle CreateTopLevel(const WindowOptions& options, WindowProc proc,
                                        const RegionRect& bounds,
                                        TopLevelKind kind = TopLevelKind::kNormal) = 0;
    // Moves the top-level window with the mouse from now until the left button comes up, as the
    // desktop's move loop does: WM_ENTERSIZEMOVE first, WM_EXITSIZEMOVE at the end. False when
    // no drag can start (unknown window, button not down).
    virtual bool BeginWindowDrag(WindowHandle window) = 0;
    // The screen's usable area, for centring a new window.
    virtual RegionRect WorkArea() const = 0;
    // The desktop's clipboard, text only (cut, copy and paste of the edit control). Reading waits
    // a bounded time for the owner and gives an empty text when nobody answers.
    virtual void SetClipboardText(const std::wstring& text) = 0;
    virtual std::wstring ClipboardText() = 0;
    // The pictures the task bar and the window switcher show for a top-level window, one per
    // size (say 32x32 and 16x16); the display picks the size it needs. The bitmaps are copied.
    // An empty list removes them. False for an unknown window or an empty bitmap.
    virtual bool SetWindowIcons(WindowHandle window, std::span<const CBitmap* const> icons) = 0;
    // Keeps a top-level window above the ordinary windows of the desktop, before and after it
    // is shown. False for an unknown window.
    virtual bool SetWindowTopmost(WindowHandle window, bool topmost) = 0;
};

// The class hint of the normal top-level windows of the process (the desktop groups windows and
// matches them to their launchers by it); displays apply it to every such window they show from
// now on. An empty name keeps the previous one. Any thread.
void SetProcessWindowClass(const std::string& name);
// "Launcher" until a name was set.
std::string ProcessWindowClass();

// The display of the calling thread; null before a backend was set up on it.
IDisplay* GetThreadDisplay();
// A backend registers itself on its thread; null unregisters.
void SetThreadDisplay(IDisplay* display);

}  // namespace plat
