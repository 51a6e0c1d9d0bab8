#pragma once
// State of the window trees of the calling thread, shared by the tree, compose, input and focus
// parts. Thread-confined: each UI thread has its own, so no lock is needed and another thread's
// windows are simply unknown here.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/region.h"
#include "window_system/window_tree.h"

namespace plat::detail {

struct TreeNode {
    WindowHandle handle = kNoWindow;
    WindowHandle parent = kNoWindow;  // kNoWindow for a top level
    int32_t id = 0;
    RegionRect rect;  // in the parent's coordinates; on the screen for a top level
    bool visible = true;
    bool enabled = true;
    bool tabStop = false;
    bool doubleClicks = false;
    uint64_t sequence = 0;               // creation order, which is the Tab order
    std::vector<WindowHandle> children;  // back to front
    PaintHandler paint;
    // Top level only.
    // Shared so that a repaint keeps drawing into a surface a paint handler replaced meanwhile.
    std::shared_ptr<CBitmap> surface;
    CRegion dirty;  // window coordinates
    std::optional<CRegion> shape;
    IWindowBackend* backend = nullptr;
};

struct TreeState {
    std::unordered_map<WindowHandle, TreeNode> nodes;
    uint64_t nextSequence = 1;
    WindowHandle capture = kNoWindow;
    WindowHandle focus = kNoWindow;
    // Focus cues are drawn: Tab moved the focus and no mouse button was pressed since.
    bool focusCues = false;
    WindowHandle leaveTracked = kNoWindow;
    // Last window under the mouse (for leave tracking armed without a move).
    WindowHandle underMouse = kNoWindow;
};

TreeState& Trees();
TreeNode* FindNode(WindowHandle window);
TreeNode* FindRoot(WindowHandle window);
// Origin of the window in its top level's coordinates.
void OriginInRoot(WindowHandle window, int32_t* x, int32_t* y);
// The part of the window that can show, in its top level's coordinates (inside each ancestor);
// nullopt when it or a parent below the top level is hidden.
std::optional<RegionRect> ShowingAreaInRoot(WindowHandle window);
bool IsSelfOrDescendant(WindowHandle window, WindowHandle ancestor);
// Adds a region (top-level coordinates) to the top level's dirty region, limited to its surface.
void AddDirty(TreeNode& root, const CRegion& area);

// Input state (capture, focus, leave tracking) held by a window that hides, is disabled or is
// destroyed passes on: the capture is released, a tracked leave is reported, the focus moves to
// the top level. A destroyed window gets no message.
void DropInputStateOf(WindowHandle window, bool destroyed);
// The focus part of the above (window_focus.cpp).
void DropFocusOf(WindowHandle window, bool destroyed);
// Turns the focus cues off (a mouse press); the focused window is redrawn when they were on.
void HideFocusCues();

// Tree hooks of window_table.cpp; no-ops for windows outside a tree of this thread.
void ForgetTreeWindow(WindowHandle window);
void NoteTreeWindowShown(WindowHandle window, bool visible);

}  // namespace plat::detail
