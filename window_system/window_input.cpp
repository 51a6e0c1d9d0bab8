/*
 * Routes the backend's mouse events to windows of the calling thread's trees. WindowFromPoint
 * walks a top level's children to find the window under a point. RouteMouse stores that window in
 * the shared TreeState, reports any tracked leave, then prefers a live capture window as receiver.
 * SendMouse converts the top-level point into the receiver's client coordinates and adds the held
 * buttons to wParam. TreeState holds the capture, the tracked window and the window under the
 * mouse, and DropInputStateOf clears them for a subtree that goes away.
 */
#include "window_system/window_input.h"

#include <cstdlib>

#include "window_system/message.h"
#include "window_system/virtual_clock.h"
#include "window_system/window_tree_internal.h"

namespace plat {

using namespace detail;

namespace {

// Held buttons as MK_LBUTTON / MK_RBUTTON bits. DeliverMouseButton updates them on each press and
// release, and they form the low bits of wParam in every mouse message.
thread_local uintptr_t t_buttons = 0;

// The last left press that could begin a double click; the point is on the screen so that it
// compares across top levels.
struct LeftPress {
    WindowHandle window = kNoWindow;
    int64_t atMs = 0;
    int32_t screenX = 0;
    int32_t screenY = 0;
};
// Emptied after a double click and on any right press, so neither can pair with the next left
// press.
thread_local LeftPress t_lastLeftPress;

// Deepest taker of the point among the window's children (front to back), else the window.
WindowHandle HitChild(WindowHandle window, int32_t x, int32_t y) {
    // The window must exist, since the node is not checked. WindowFromPoint checks the root, and
    // each recursive call only passes a child that FindNode found.
    TreeNode* node = FindNode(window);
    // A copy, so the loop keeps a fixed list even if a procedure run by WM_NCHITTEST adds or
    // removes children.
    const std::vector<WindowHandle> children = node->children;
    // From the back: the last child in the vector is the frontmost, so it is offered the point
    // first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        TreeNode* child = FindNode(*it);
        if (!child || !child->visible || !child->enabled)
            continue;
        const RegionRect& r = child->rect;
        // Right and bottom edges are exclusive. A child with left 10 and right 20 takes x from 10
        // to 19.
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
            continue;
        // The point in the child's coordinates. For example, (15, 7) over a child at left 10 and
        // top 5 becomes (5, 2).
        const int32_t cx = x - r.left;
        const int32_t cy = y - r.top;
        const WindowHandle hit = HitChild(*it, cx, cy);
        // A descendant took the point, so it wins without the child itself being asked.
        if (hit != *it)
            return hit;
        // Reached only when no descendant took the point. HTTRANSPARENT moves the search on to the
        // siblings behind, and finally to the parent.
        if (SendMessage(*it, WM_NCHITTEST, 0, MakePointParam(cx, cy)) != HTTRANSPARENT)
            return *it;
    }
    return window;
}

// The tracking is cleared before WM_MOUSELEAVE is sent. A procedure that calls TrackMouseLeave
// again from that message therefore makes a new request, which this call does not wipe out.
void ReportLeaveUnless(WindowHandle stillOver) {
    TreeState& state = Trees();
    if (state.leaveTracked == kNoWindow || state.leaveTracked == stillOver)
        return;
    const WindowHandle left = state.leaveTracked;
    state.leaveTracked = kNoWindow;
    SendMessage(left, WM_MOUSELEAVE, 0, 0);
}

// Finds the window under the mouse, reports a tracked leave, and picks the receiver.
WindowHandle RouteMouse(WindowHandle topLevel, int32_t x, int32_t y) {
    TreeState& state = Trees();
    // Updated even while a capture holds, so leave tracking follows the real mouse position and
    // not the capture.
    state.underMouse = WindowFromPoint(topLevel, x, y);
    ReportLeaveUnless(state.underMouse);
    // A capture window that no longer exists is passed over. Then the window under the mouse
    // receives the event, or nobody (kNoWindow, which SendMouse turns into false).
    if (state.capture != kNoWindow && FindNode(state.capture))
        return state.capture;
    return state.underMouse;
}

// (x, y) is in the coordinates of `topLevel`, which may be another top level than the
// receiver's (a captured popup): the screen positions of both bridge the two.
bool SendMouse(WindowHandle topLevel, WindowHandle target, uint32_t message, int32_t x, int32_t y,
               uintptr_t highWord = 0) {
    TreeNode* from = FindNode(topLevel);
    TreeNode* to = FindRoot(target);
    if (!from || !to)
        return false;
    int32_t ox = 0;
    int32_t oy = 0;
    // The offset is the target's origin within its own root, plus the gap between the two roots'
    // rects. For example: the popup root is at (300, 200), the top level at (100, 100), and the
    // target at (5, 5) in its root. That gives offset (205, 105), so the point (210, 110) arrives
    // as (5, 5).
    OriginInRoot(target, &ox, &oy);
    ox += to->rect.left - from->rect.left;
    oy += to->rect.top - from->rect.top;
    // highWord (the wheel delta) sits from bit 16 up, above the button bits.
    SendMessage(target, message, t_buttons | (highWord << 16), MakePointParam(x - ox, y - oy));
    return true;
}

// WM_LBUTTONDBLCLK when this press completes a double click on a window that asks for them,
// else WM_LBUTTONDOWN; remembers the press for the next one.
uint32_t LeftPressMessage(WindowHandle topLevel, WindowHandle target, int32_t x, int32_t y,
                          int64_t nowMs) {
    TreeNode* root = FindNode(topLevel);
    // Stored on the screen: the point plus the root's rect origin, or the raw point when the top
    // level is unknown.
    const LeftPress press{target, nowMs, x + (root ? root->rect.left : 0),
                          y + (root ? root->rect.top : 0)};
    const LeftPress& last = t_lastLeftPress;
    TreeNode* node = FindNode(target);
    // Example: the first press is at 1000 ms at (100, 50). A second press at 1400 ms at (101, 52)
    // on the same window is a double click; one at 1600 ms, or at (103, 50), is not. The atMs
    // order check keeps a clock that stepped back from pairing.
    const bool isDouble = node && node->doubleClicks && last.window == target &&
                          press.atMs >= last.atMs && press.atMs - last.atMs <= kDoubleClickTimeMs &&
                          std::abs(press.screenX - last.screenX) <= kDoubleClickSlop &&
                          std::abs(press.screenY - last.screenY) <= kDoubleClickSlop;
    // A third quick press is a new first press, as on every desktop.
    t_lastLeftPress = isDouble ? LeftPress{} : press;
    return isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
}

}  // namespace

WindowHandle WindowFromPoint(WindowHandle topLevel, int32_t x, int32_t y) {
    TreeNode* root = FindNode(topLevel);
    // Only an enabled root of a tree (no parent) answers. A child handle, or a disabled top level,
    // gives kNoWindow.
    if (!root || root->parent != kNoWindow || !root->enabled)
        return kNoWindow;
    // The top level's own rect spans 0 to width-1 and 0 to height-1 in its coordinates.
    if (x < 0 || y < 0 || x >= root->rect.Width() || y >= root->rect.Height())
        return kNoWindow;
    if (root->shape && !root->shape->Contains(x, y))
        return kNoWindow;
    return HitChild(topLevel, x, y);
}

WindowHandle SetCapture(WindowHandle window) {
    TreeState& state = Trees();
    const WindowHandle previous = state.capture;
    if (!FindNode(window))
        return kNoWindow;
    if (previous == window)
        return previous;
    // The new capture is in place before WM_CAPTURECHANGED runs, so the old window's procedure
    // already sees the new one in GetCapture and in lParam. Setting the same window again sends
    // nothing.
    state.capture = window;
    if (previous != kNoWindow && FindNode(previous))
        SendMessage(previous, WM_CAPTURECHANGED, 0, intptr_t(window));
    return previous;
}

// False when nothing is captured. A captured window that was already destroyed is cleared without
// a message.
bool ReleaseCapture() {
    TreeState& state = Trees();
    const WindowHandle previous = state.capture;
    if (previous == kNoWindow)
        return false;
    state.capture = kNoWindow;
    if (FindNode(previous))
        SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

WindowHandle GetCapture() {
    return Trees().capture;
}

bool TrackMouseLeave(WindowHandle window) {
    if (!FindNode(window))
        return false;
    TreeState& state = Trees();
    // Posted, not sent, so it arrives through the queue after the caller returns rather than
    // inside its own call.
    if (state.underMouse != window) {
        PostMessage(window, WM_MOUSELEAVE, 0, 0);
        return true;
    }
    // Only one window is tracked at a time. A new request replaces the previous one, and the
    // previous one gets no leave message for it.
    state.leaveTracked = window;
    return true;
}

bool DeliverMouseMove(WindowHandle topLevel, int32_t x, int32_t y) {
    return SendMouse(topLevel, RouteMouse(topLevel, x, y), WM_MOUSEMOVE, x, y);
}

bool DeliverMouseButton(WindowHandle topLevel, MouseButton button, bool down, int32_t x, int32_t y,
                        std::optional<int64_t> timeMs) {
    const uintptr_t bit = button == MouseButton::kLeft ? MK_LBUTTON : MK_RBUTTON;
    // Updated before routing, so the message's wParam shows the state after this event: a press
    // includes its button and a release no longer does.
    t_buttons = down ? (t_buttons | bit) : (t_buttons & ~bit);
    uint32_t message = button == MouseButton::kLeft ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                                    : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
    const WindowHandle target = RouteMouse(topLevel, x, y);
    // Any press that reaches a window hides the focus cues that keyboard navigation turned on.
    if (down && target != kNoWindow)
        HideFocusCues();
    if (down && button == MouseButton::kLeft)
        message = LeftPressMessage(topLevel, target, x, y, timeMs.value_or(ThreadClockNowMs()));
    else if (down)
        t_lastLeftPress = {};
    return SendMouse(topLevel, target, message, x, y);
}

bool DeliverMouseWheel(WindowHandle topLevel, int32_t delta, int32_t x, int32_t y) {
    // Clamped to the 16-bit range because it travels in the high word of wParam. For example, -120
    // goes as 0xFF88 and 40000 as 32767.
    const int32_t held = delta < -32768 ? -32768 : delta > 32767 ? 32767 : delta;
    return SendMouse(topLevel, RouteMouse(topLevel, x, y), WM_MOUSEWHEEL, x, y,
                     uint16_t(int16_t(held)));
}

void DeliverMouseLeave(WindowHandle topLevel) {
    TreeState& state = Trees();
    // Forgotten only when it lies in this top level's tree. The mouse may already be over another
    // top level whose move came first.
    if (state.underMouse != kNoWindow && IsSelfOrDescendant(state.underMouse, topLevel))
        state.underMouse = kNoWindow;
    // kNoWindow matches no tracked window, so any pending leave is reported now.
    ReportLeaveUnless(kNoWindow);
}

namespace detail {

// Clears the capture, leave tracking and under-mouse window when they lie in the window's subtree,
// then its focus through DropFocusOf. When `destroyed` is set, that window itself gets no
// WM_CAPTURECHANGED or WM_MOUSELEAVE, but a descendant holding the state still does.
void DropInputStateOf(WindowHandle window, bool destroyed) {
    TreeState& state = Trees();
    if (state.capture != kNoWindow && IsSelfOrDescendant(state.capture, window)) {
        const WindowHandle previous = state.capture;
        state.capture = kNoWindow;
        if (!destroyed || previous != window)
            SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    }
    if (state.leaveTracked != kNoWindow && IsSelfOrDescendant(state.leaveTracked, window)) {
        const WindowHandle tracked = state.leaveTracked;
        state.leaveTracked = kNoWindow;
        if (!destroyed || tracked != window)
            SendMessage(tracked, WM_MOUSELEAVE, 0, 0);
    }
    if (state.underMouse != kNoWindow && IsSelfOrDescendant(state.underMouse, window))
        state.underMouse = kNoWindow;
    DropFocusOf(window, destroyed);
}

}  // namespace detail

}  // namespace plat
