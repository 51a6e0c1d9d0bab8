#pragma once
// The window tree: child windows with identifiers under a top-level window that owns a surface
// (the composed pixels). Children have a rectangle in their parent's coordinates, a place in the
// z-order, and visible, enabled and tab-stop flags. Invalidation accumulates a dirty region;
// RepaintWindow composes just that region, back to front: the top level's paint handler (the page
// background), then each visible child in z-order, each clipped to its rectangle and the dirty
// region and translated to its own origin.
//
// The tree belongs to the thread that created its windows: every call here works on that thread
// only and fails (false, kNoWindow, empty) elsewhere, as handles of another thread's tree are
// unknown to it. ShowWindow and DestroyWindow of window.h keep the tree up to date.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gfx/painter.h"
#include "gfx/region.h"
#include "window_system/window.h"
#include "window_system/window_backend.h"

namespace plat {

// Paints a window in its own coordinates; the painter is clipped to the part to redraw.
using PaintHandler = std::function<void(gfx::CPainter& painter)>;

struct ChildWindowOptions {
    std::wstring className;
    int32_t id = 0;   // control identifier, for GetDlgItem and WM_COMMAND
    RegionRect rect;  // in the parent's coordinates
    bool visible = true;
    bool enabled = true;
    bool tabStop = false;  // Tab and Shift+Tab stop here (when enabled and visible)
    // A quick second left press arrives as WM_LBUTTONDBLCLK (window_input.h); without this, as
    // another WM_LBUTTONDOWN.
    bool doubleClicks = false;
};

// Turns a window of the calling thread into a top-level window with a surface of the size given
// (1 to CBitmap::kMaxSide each side) at `bounds`' origin on the screen, presented by `backend`
// (not owned; it must outlive the window). False when the window is unknown, already in a tree,
// or the size is refused.
[[nodiscard]] bool AttachWindowSurface(WindowHandle window, const RegionRect& bounds,
                                       IWindowBackend* backend);
// A child of a window of a tree; WM_CREATE comes first. kNoWindow when the parent is not in a
// tree of this thread or the procedure is empty.
WindowHandle CreateChildWindow(WindowHandle parent, const ChildWindowOptions& options,
                               WindowProc proc);

// An empty handler paints nothing (its area shows what lies below).
bool SetWindowPaintHandler(WindowHandle window, PaintHandler handler);

// Moves and resizes: a child in its parent's coordinates (its old and new areas are redrawn); a
// top level on the screen (a new size gets a new surface, redrawn whole). False for a size the
// surface refuses or a negative child side.
bool MoveWindow(WindowHandle window, const RegionRect& rect);
// A child's rectangle in its parent's coordinates, a top level's on the screen.
std::optional<RegionRect> GetWindowRect(WindowHandle window);
// (0, 0, width, height).
std::optional<RegionRect> GetClientRect(WindowHandle window);
WindowHandle GetParent(WindowHandle window);
// The top-level window of a tree window (itself for a top level).
WindowHandle GetAncestor(WindowHandle window);

enum class ZOrder { kTop, kBottom };
// Moves a child in front of (kTop) or behind (kBottom) its siblings.
bool SetWindowZOrder(WindowHandle window, ZOrder place);

// A disabled window gets no mouse or keyboard input and gives up the focus; it gets WM_ENABLE.
bool EnableWindow(WindowHandle window, bool enabled);
bool IsWindowEnabled(WindowHandle window);
// Whether Tab and Shift+Tab stop at the window (ChildWindowOptions::tabStop). A control that
// keeps its window enabled while it refuses input (it swallows the mouse itself) leaves the tab
// order this way.
bool SetWindowTabStop(WindowHandle window, bool tabStop);

// The child of `parent` (at any depth) with this identifier; kNoWindow when none.
WindowHandle GetDlgItem(WindowHandle parent, int32_t id);
int32_t GetDlgCtrlID(WindowHandle window);

// Marks a rectangle of the window (in its coordinates; null: all of it) for the next repaint.
// Only the part that can show counts: nothing for a hidden window or one of a hidden parent.
bool InvalidateRect(WindowHandle window, const RegionRect* rect);

// Shape of a top-level window: only pixels inside it are composed and shown, and the mouse
// outside it misses the window. The region is copied; null gives back the whole rectangle.
bool SetWindowShape(WindowHandle window, const CRegion* shape);
// The shape in window coordinates (the whole rectangle without one); nullopt for no top level.
std::optional<CRegion> GetWindowShape(WindowHandle window);

// Composes the dirty region of a top-level window and presents it; returns what was redrawn
// (empty when nothing was dirty or the window is not a top level of this thread).
CRegion RepaintWindow(WindowHandle window);
// The composed pixels of a top-level window; null otherwise. Valid until the window is resized
// or destroyed.
const CBitmap* GetWindowSurface(WindowHandle window);

}  // namespace plat
