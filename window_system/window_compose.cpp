// Repaint of the dirty region of a top-level window, back to front.
#include "window_system/window_tree_internal.h"

namespace plat {

using namespace detail;

namespace {

// Paints the window at the painter's origin, then its visible children in z-order, each only
// where it meets `dirty` (top-level coordinates).
void PaintTree(WindowHandle window, gfx::CPainter& painter, const CRegion& dirty, int32_t x,
               int32_t y) {
    if (TreeNode* node = FindNode(window); node && node->paint) {
        gfx::CPainterStateSaver saver(painter);
        // Copied: the handler may replace itself or destroy its window while it runs.
        PaintHandler paint = node->paint;
        paint(painter);
    }
    TreeNode* node = FindNode(window);
    if (!node)
        return;
    const std::vector<WindowHandle> children = node->children;
    for (WindowHandle handle : children) {
        TreeNode* child = FindNode(handle);
        if (!child || !child->visible || child->rect.IsEmpty())
            continue;
        const RegionRect inRoot{x + child->rect.left, y + child->rect.top, x + child->rect.right,
                                y + child->rect.bottom};
        CRegion area(inRoot);
        area.Intersect(dirty);
        if (area.IsEmpty())
            continue;
        gfx::CPainterStateSaver saver(painter);
        painter.ClipTo(child->rect);
        painter.Translate(child->rect.left, child->rect.top);
        PaintTree(handle, painter, area, inRoot.left, inRoot.top);
    }
}

}  // namespace

CRegion RepaintWindow(WindowHandle window) {
    TreeNode* root = FindNode(window);
    if (!root || root->parent != kNoWindow || root->dirty.IsEmpty())
        return CRegion();
    CRegion dirty = std::move(root->dirty);
    root->dirty = CRegion();
    dirty.Intersect(CRegion(root->surface->Bounds()));
    if (root->shape)
        dirty.Intersect(*root->shape);
    if (dirty.IsEmpty())
        return dirty;
    const std::shared_ptr<CBitmap> held = root->surface;
    CBitmap& surface = *held;
    gfx::CPainter painter(surface);
    painter.ClipTo(dirty);
    // Whatever no window paints stays transparent, not stale.
    painter.Fill(surface.Bounds(), gfx::Color{0, 0, 0, 0});
    PaintTree(window, painter, dirty, 0, 0);
    // NOTE: a paint handler may have destroyed the window.
    root = FindNode(window);
    if (root && root->backend && root->surface == held)
        root->backend->Present(window, surface, dirty);
    return dirty;
}

}  // namespace plat
