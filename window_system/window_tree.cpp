/*
 * Keeps a thread-local forest of window nodes, so each thread sees only the trees it built; a root
 * gets a bitmap surface and backend through AttachWindowSurface, and children are added under
 * existing nodes with CreateChildWindow. A child's rect is in its parent's client coordinates, and
 * OriginInRoot and ShowingAreaInRoot convert to root coordinates by adding offsets and clipping to
 * each ancestor. Invalidation collects a dirty region on the root and asks the backend to repaint
 * only when that region was empty. DestroyWindow calls ForgetTreeWindow, which destroys children
 * first and unlinks the node.
 */
#include <algorithm>

#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_tree_internal.h"

namespace plat {

namespace detail {

TreeState& Trees() {
    // Because the state is thread_local, calls on a window from any thread but the one that built
    // its tree find no node and fail.
    thread_local TreeState state;
    return state;
}

// The pointer refers into the unordered map, so it survives inserts and rehashing but not erasure
// of that node.
TreeNode* FindNode(WindowHandle window) {
    auto& nodes = Trees().nodes;
    auto it = nodes.find(window);
    return it == nodes.end() ? nullptr : &it->second;
}

// Follows parent links to a node whose parent is kNoWindow; returns null if the window has no node
// or a link leads to a missing node.
TreeNode* FindRoot(WindowHandle window) {
    TreeNode* node = FindNode(window);
    while (node && node->parent != kNoWindow)
        node = FindNode(node->parent);
    return node;
}

// The root's own rect is its outer placement and is left out. Example: a child at left 10 inside a
// child at left 5 of the root gives x = 15.
void OriginInRoot(WindowHandle window, int32_t* x, int32_t* y) {
    *x = 0;
    *y = 0;
    for (TreeNode* node = FindNode(window); node && node->parent != kNoWindow;
         node = FindNode(node->parent)) {
        *x += node->rect.left;
        *y += node->rect.top;
    }
}

// Returns nullopt when the window or any ancestor below the root is hidden. Example: a child at
// {20,20,70,70} in a 50 by 50 parent starts as {0,0,50,50}, shifts to {20,20,70,70}, and clips to
// {20,20,50,50}.
std::optional<RegionRect> ShowingAreaInRoot(WindowHandle window) {
    TreeNode* node = FindNode(window);
    if (!node)
        return std::nullopt;
    // Walk up, keeping the area in the current ancestor's coordinates.
    RegionRect area{0, 0, node->rect.Width(), node->rect.Height()};
    for (; node->parent != kNoWindow; node = FindNode(node->parent)) {
        if (!node->visible)
            return std::nullopt;
        area = {area.left + node->rect.left, area.top + node->rect.top,
                area.right + node->rect.left, area.bottom + node->rect.top};
        TreeNode* parent = FindNode(node->parent);
        area = Intersect(area, {0, 0, parent->rect.Width(), parent->rect.Height()});
    }
    // A hidden top level still keeps its surface up to date, so that it shows at once.
    return area;
}

// Also true when window equals ancestor.
bool IsSelfOrDescendant(WindowHandle window, WindowHandle ancestor) {
    for (TreeNode* node = FindNode(window); node; node = FindNode(node->parent)) {
        if (node->handle == ancestor)
            return true;
    }
    return false;
}

// The area is clipped to the root's client rectangle; ScheduleRepaint fires only when dirty goes
// from empty to non-empty, so many invalidations before a paint give one request.
void AddDirty(TreeNode& root, const CRegion& area) {
    CRegion limited = area;
    limited.Intersect(CRegion({0, 0, root.rect.Width(), root.rect.Height()}));
    if (limited.IsEmpty())
        return;
    const bool first = root.dirty.IsEmpty();
    root.dirty.Union(limited);
    if (first && root.backend)
        root.backend->ScheduleRepaint(root.handle);
}

namespace {

void InvalidateShowingArea(WindowHandle window) {
    if (auto area = ShowingAreaInRoot(window); area && !area->IsEmpty())
        AddDirty(*FindRoot(window), CRegion(*area));
}

// Without a shape the backend receives the whole client rectangle.
void NotifyGeometry(TreeNode& root) {
    if (!root.backend)
        return;
    const RegionRect whole{0, 0, root.rect.Width(), root.rect.Height()};
    root.backend->GeometryChanged(root.handle, root.rect,
                                  root.shape ? *root.shape : CRegion(whole));
}

// Each side must lie between 1 and CBitmap::kMaxSide.
bool ValidSurfaceSize(const RegionRect& rect) {
    return rect.Width() >= 1 && rect.Height() >= 1 && rect.Width() <= CBitmap::kMaxSide &&
           rect.Height() <= CBitmap::kMaxSide;
}

}  // namespace

// Runs from DestroyWindow after WM_DESTROY; the child list is copied because each DestroyWindow
// unlinks that child from this node's list. The last entry is topmost, so reverse iteration goes
// front to back.
void ForgetTreeWindow(WindowHandle window) {
    TreeNode* node = FindNode(window);
    if (!node)
        return;
    // Children go first, front to back, each through the whole destruction.
    const std::vector<WindowHandle> children = node->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        DestroyWindow(*it);
    DropInputStateOf(window, true);
    // NOTE: the procedures above may have changed the table; look the node up again.
    node = FindNode(window);
    if (!node)
        return;
    // A child invalidates the area it covered before it is unlinked so the parent repaints there;
    // a root is detached from its backend instead.
    if (node->parent != kNoWindow) {
        InvalidateShowingArea(window);
        if (TreeNode* parent = FindNode(node->parent))
            std::erase(parent->children, window);
    } else if (node->backend) {
        node->backend->Detach(window);
    }
    Trees().nodes.erase(window);
}

// Roots only update the flag and tell the backend. For children the order matters:
// ShowingAreaInRoot returns nothing for a hidden window, so hiding invalidates before clearing the
// flag and showing sets the flag before invalidating.
void NoteTreeWindowShown(WindowHandle window, bool visible) {
    TreeNode* node = FindNode(window);
    if (!node || node->visible == visible)
        return;
    if (node->parent == kNoWindow) {
        node->visible = visible;
        if (node->backend)
            node->backend->VisibilityChanged(window, visible);
        if (!visible)
            DropInputStateOf(window, false);
        return;
    }
    if (!visible) {
        InvalidateShowingArea(window);
        node->visible = false;
        DropInputStateOf(window, false);
    } else {
        node->visible = true;
        InvalidateShowingArea(window);
    }
    // A control that owns windows beside itself (a list's scroll bar) shows and hides them along.
    SendMessage(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
}

}  // namespace detail

using namespace detail;

// Fails if the window already has a node on this thread, the size is invalid, or IsWindow rejects
// the handle; the whole surface is marked dirty so the first paint covers it.
bool AttachWindowSurface(WindowHandle window, const RegionRect& bounds, IWindowBackend* backend) {
    if (FindNode(window) || !ValidSurfaceSize(bounds) || !IsWindow(window))
        return false;
    std::shared_ptr<CBitmap> surface = CBitmap::Create(bounds.Width(), bounds.Height());
    if (!surface)
        return false;
    TreeNode node;
    node.handle = window;
    node.rect = bounds;
    // Initial visibility is taken from the window table's description of the window.
    node.visible = IsWindowVisible(window);
    // A per-thread counter that increases with each node added.
    node.sequence = Trees().nextSequence++;
    node.surface = std::move(surface);
    node.backend = backend;
    TreeNode& root = Trees().nodes.emplace(window, std::move(node)).first->second;
    NotifyGeometry(root);
    AddDirty(root, CRegion({0, 0, bounds.Width(), bounds.Height()}));
    return true;
}

// The parent must have a node on this thread; zero width or height is allowed for children, unlike
// roots. CreateWindow with topLevel false can fall back to a process-local handle.
WindowHandle CreateChildWindow(WindowHandle parent, const ChildWindowOptions& options,
                               WindowProc proc) {
    if (!FindNode(parent) || !proc || options.rect.Width() < 0 || options.rect.Height() < 0)
        return kNoWindow;
    WindowOptions base;
    base.className = options.className;
    base.visible = options.visible;
    base.topLevel = false;
    const WindowHandle window = CreateWindow(base, std::move(proc));
    if (window == kNoWindow)
        return kNoWindow;
    TreeNode node;
    node.handle = window;
    node.parent = parent;
    node.id = options.id;
    node.rect = options.rect;
    node.visible = options.visible;
    node.enabled = options.enabled;
    node.tabStop = options.tabStop;
    node.doubleClicks = options.doubleClicks;
    node.sequence = Trees().nextSequence++;
    Trees().nodes.emplace(window, std::move(node));
    FindNode(parent)->children.push_back(window);
    // WM_CREATE is sent after the node is linked so the procedure can use tree calls; it may
    // destroy the window, which is why the node is looked up again and kNoWindow returned if gone.
    SendMessage(window, WM_CREATE, 0, 0);
    if (FindNode(window))
        InvalidateShowingArea(window);
    return FindNode(window) ? window : kNoWindow;
}

bool SetWindowPaintHandler(WindowHandle window, PaintHandler handler) {
    TreeNode* node = FindNode(window);
    if (!node)
        return false;
    node->paint = std::move(handler);
    return true;
}

// A root gets a new surface only when its size changes; a pure move keeps the surface and just
// reports geometry. A child invalidates both its old and new area.
bool MoveWindow(WindowHandle window, const RegionRect& rect) {
    TreeNode* node = FindNode(window);
    if (!node)
        return false;
    if (node->parent == kNoWindow) {
        if (!ValidSurfaceSize(rect))
            return false;
        if (rect.Width() != node->rect.Width() || rect.Height() != node->rect.Height()) {
            std::shared_ptr<CBitmap> surface = CBitmap::Create(rect.Width(), rect.Height());
            if (!surface)
                return false;
            node->surface = std::move(surface);
            // The old dirty region referred to the old surface; clearing it first also makes the
            // following AddDirty see an empty region and request a repaint, and rect is set first
            // so clipping uses the new size.
            node->dirty = CRegion();
            node->rect = rect;
            AddDirty(*node, CRegion({0, 0, rect.Width(), rect.Height()}));
        }
        node->rect = rect;
        NotifyGeometry(*node);
        return true;
    }
    if (rect.Width() < 0 || rect.Height() < 0)
        return false;
    InvalidateShowingArea(window);
    node->rect = rect;
    InvalidateShowingArea(window);
    return true;
}

std::optional<RegionRect> GetWindowRect(WindowHandle window) {
    TreeNode* node = FindNode(window);
    return node ? std::optional<RegionRect>(node->rect) : std::nullopt;
}

// The client rectangle always starts at 0,0 and has the node's width and height.
std::optional<RegionRect> GetClientRect(WindowHandle window) {
    TreeNode* node = FindNode(window);
    if (!node)
        return std::nullopt;
    return RegionRect{0, 0, node->rect.Width(), node->rect.Height()};
}

WindowHandle GetParent(WindowHandle window) {
    TreeNode* node = FindNode(window);
    return node ? node->parent : kNoWindow;
}

// Returns the root of the window's tree, which is the window itself for a root.
WindowHandle GetAncestor(WindowHandle window) {
    TreeNode* root = FindRoot(window);
    return root ? root->handle : kNoWindow;
}

// Roots have no siblings and fail; kTop puts the window at the end of its parent's list, anything
// else at the front, and the area is invalidated so the new stacking is painted.
bool SetWindowZOrder(WindowHandle window, ZOrder place) {
    TreeNode* node = FindNode(window);
    if (!node || node->parent == kNoWindow)
        return false;
    std::vector<WindowHandle>& siblings = FindNode(node->parent)->children;
    std::erase(siblings, window);
    if (place == ZOrder::kTop)
        siblings.push_back(window);
    else
        siblings.insert(siblings.begin(), window);
    InvalidateShowingArea(window);
    return true;
}

// Setting the same state succeeds without sending WM_ENABLE; disabling also drops the window's
// input state.
bool EnableWindow(WindowHandle window, bool enabled) {
    TreeNode* node = FindNode(window);
    if (!node)
        return false;
    if (node->enabled == enabled)
        return true;
    node->enabled = enabled;
    if (!enabled)
        DropInputStateOf(window, false);
    SendMessage(window, WM_ENABLE, enabled ? 1 : 0, 0);
    return true;
}

bool IsWindowEnabled(WindowHandle window) {
    TreeNode* node = FindNode(window);
    return node && node->enabled;
}

bool SetWindowTabStop(WindowHandle window, bool tabStop) {
    TreeNode* node = FindNode(window);
    if (!node)
        return false;
    node->tabStop = tabStop;
    return true;
}

// Searches descendants depth first in list order and returns the first match; the parent's own id
// is not checked.
WindowHandle GetDlgItem(WindowHandle parent, int32_t id) {
    TreeNode* node = FindNode(parent);
    if (!node)
        return kNoWindow;
    for (WindowHandle child : node->children) {
        if (FindNode(child)->id == id)
            return child;
        if (WindowHandle deeper = GetDlgItem(child, id))
            return deeper;
    }
    return kNoWindow;
}

int32_t GetDlgCtrlID(WindowHandle window) {
    TreeNode* node = FindNode(window);
    return node ? node->id : 0;
}

// rect is in the window's client coordinates; null means the whole showing area, and a hidden
// window succeeds without marking anything. Example: origin (15,5) and rect {0,0,10,10} give
// {15,5,25,15}, then clipped to the showing area.
bool InvalidateRect(WindowHandle window, const RegionRect* rect) {
    TreeNode* node = FindNode(window);
    if (!node)
        return false;
    std::optional<RegionRect> area = ShowingAreaInRoot(window);
    if (!area)
        return true;
    if (rect) {
        int32_t x = 0;
        int32_t y = 0;
        OriginInRoot(window, &x, &y);
        *area =
            Intersect(*area, {rect->left + x, rect->top + y, rect->right + x, rect->bottom + y});
    }
    if (!area->IsEmpty())
        AddDirty(*FindRoot(window), CRegion(*area));
    return true;
}

// Only roots take a shape; a null shape goes back to the full rectangle.
bool SetWindowShape(WindowHandle window, const CRegion* shape) {
    TreeNode* node = FindNode(window);
    if (!node || node->parent != kNoWindow)
        return false;
    if (shape)
        node->shape = *shape;
    else
        node->shape.reset();
    // Pixels that were outside the old shape must not linger inside the new one.
    AddDirty(*node, CRegion({0, 0, node->rect.Width(), node->rect.Height()}));
    NotifyGeometry(*node);
    return true;
}

std::optional<CRegion> GetWindowShape(WindowHandle window) {
    TreeNode* node = FindNode(window);
    if (!node || node->parent != kNoWindow)
        return std::nullopt;
    if (node->shape)
        return *node->shape;
    return CRegion({0, 0, node->rect.Width(), node->rect.Height()});
}

// Only roots own a surface; the pointer stays owned by the node and is replaced when MoveWindow
// resizes the root.
const CBitmap* GetWindowSurface(WindowHandle window) {
    TreeNode* node = FindNode(window);
    return node && node->parent == kNoWindow ? node->surface.get() : nullptr;
}

}  // namespace plat
