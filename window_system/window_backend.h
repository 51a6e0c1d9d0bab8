#pragma once
// What a display backend does for the window tree: it only shows pixels the tree composed and
// learns where the window is and what shape it has. Input goes the other way, through the
// Deliver* calls of window_input.h and window_focus.h.
#include "gfx/bitmap.h"
#include "gfx/region.h"
#include "window_system/window.h"

namespace plat {

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;

    // The first invalidation since the last repaint: the backend arranges a RepaintWindow call
    // (the X11 loop does it once its queue is empty; the offscreen one when a test asks).
    virtual void ScheduleRepaint(WindowHandle window) = 0;
    // `pixels` (the whole window, premultiplied) changed inside `changed`, in window coordinates.
    virtual void Present(WindowHandle window, const CBitmap& pixels, const CRegion& changed) = 0;
    // Position (screen coordinates), size or shape of a top-level window changed; the shape is
    // in window coordinates and covers the whole rectangle when no shape was set.
    virtual void GeometryChanged(WindowHandle window, const RegionRect& bounds,
                                 const CRegion& shape) = 0;
    virtual void VisibilityChanged(WindowHandle window, bool visible) = 0;
    // The top-level window is being destroyed: the backend lets go of everything it holds for it.
    virtual void Detach(WindowHandle window) = 0;
};

}  // namespace plat
