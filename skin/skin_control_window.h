#pragma once
// The window of a skin control: a child of the dialog made with the class and style of the
// control's kind, whose messages and painting go to the control.
#include <cstdint>

#include "gfx/painter.h"
#include "skin/skin_object.h"
#include "window_system/window.h"

// Asked of the dialog by a control: 1 when Enter would press the default button of the page
// shown (one that is visible and enabled), else 0. A field that keeps Enter gives it up then.
// WM_USER, the number the classic dialog manager's own query has.
inline constexpr uint32_t kSkinQueryDefaultButton = 0x0400;

// Style bits the window tree understands.
inline constexpr uint32_t kSkinStyleVisible = 0x10000000;
inline constexpr uint32_t kSkinStyleTabStop = 0x00010000;

struct SkinWindowClass {
    const wchar_t* className = L"STATIC";
    uint32_t style = 0x50000000;
    // The class takes WM_LBUTTONDBLCLK instead of a second quick WM_LBUTTONDOWN.
    bool doubleClicks = false;
    // Tab stops here: every kind that takes keys. The list and the drop-down list take them
    // although their classic styles lack kSkinStyleTabStop; labels, pictures and bars take none.
    bool tabStop = false;
};
// The standard class and style of each kind (a form has none and gets STATIC).
SkinWindowClass SkinWindowClassOf(SkinKind kind);

class ISkinWindowHandler {
public:
    virtual ~ISkinWindowHandler() = default;
    // Every message of the window; the handler passes what it leaves to plat::DefWindowProc.
    virtual intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) = 0;
    // Paints the window in its own coordinates.
    virtual void Paint(gfx::CPainter& painter) = 0;
};

RegionRect ToRegionRect(const ThemeRect& rect);

// Creates the window (hidden until the page shows it when `visible` is false); kNoWindow when the
// parent is not a window of this thread's tree. `handler` gets the messages until the window is
// destroyed or disconnected.
plat::WindowHandle CreateSkinControlWindow(plat::WindowHandle parent, SkinKind kind,
                                           const ThemeRect& rect, int32_t id, bool visible,
                                           ISkinWindowHandler& handler);

// From now on the window's messages get the default handling and nothing paints it: a control
// disconnects its window before it goes, so that destroying the window never calls into a half-
// destroyed object.
void DisconnectSkinControlWindow(plat::WindowHandle window);
