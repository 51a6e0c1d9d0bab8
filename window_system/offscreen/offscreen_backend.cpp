/*
 * Stands in for a display with no screen on the calling thread. It installs itself as the thread's
 * display and gives the thread's timers a virtual clock. It keeps a Screen per top-level window,
 * with frame bitmap, shape, visibility, icons and repaint count. Test calls become the window
 * system's input delivery, and windows paint through Present and GeometryChanged into the frames
 * tests read. A drag started by BeginWindowDrag takes the mouse until the left button is released,
 * and AdvanceClock moves virtual time one timer at a time, dispatching what each step queues.
 */
#include "window_system/offscreen/offscreen_backend.h"

#include <algorithm>
#include <utility>

#include "gfx/compose.h"
#include "gfx/png_writer.h"
#include "platform/files/file.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace plat {

namespace {

// More messages than any real step dispatches; beyond it a procedure keeps posting itself.
constexpr int kMaxMessagesPerStep = 100000;

}  // namespace

// Timers already set keep their remaining time on the virtual clock, and later ones run on it from
// the start.
COffscreenBackend::COffscreenBackend() : clock_(std::make_shared<CVirtualClock>()) {
    SetThreadTimerClock(clock_);
    SetThreadDisplay(this);
}

COffscreenBackend::~COffscreenBackend() {
    // No window may keep presenting to a backend that is gone.
    while (!screens_.empty()) {
        // The erase after DestroyWindow ends the loop even when destruction left this entry in
        // place.
        const WindowHandle window = screens_.begin()->first;
        DestroyWindow(window);
        screens_.erase(window);
    }
    // The thread's timers return to the real clock, each keeping its remaining time.
    SetThreadTimerClock(nullptr);
    if (GetThreadDisplay() == this)
        SetThreadDisplay(nullptr);
}

WindowHandle COffscreenBackend::CreateTopLevel(const WindowOptions& options, WindowProc proc,
                                               const RegionRect& bounds, TopLevelKind kind) {
    const WindowHandle window = CreateWindow(options, std::move(proc));
    if (window == kNoWindow)
        return kNoWindow;
    if (!AttachWindowSurface(window, bounds, this)) {
        DestroyWindow(window);
        return kNoWindow;
    }
    // operator[] creates the entry when none exists yet.
    screens_[window].popup = kind == TopLevelKind::kPopup;
    return window;
}

bool COffscreenBackend::IsPopup(WindowHandle window) const {
    auto it = screens_.find(window);
    return it != screens_.end() && it->second.popup;
}

bool COffscreenBackend::SetWindowIcons(WindowHandle window, std::span<const CBitmap* const> icons) {
    auto it = screens_.find(window);
    if (it == screens_.end())
        return false;
    // Copies are built first and stored only when all succeed, so a null icon or a failed
    // allocation leaves the earlier icons in place.
    std::vector<BitmapPtr> copies;
    for (const CBitmap* icon : icons) {
        if (!icon)
            return false;
        BitmapPtr copy = CBitmap::Create(icon->Width(), icon->Height());
        if (!copy)
            return false;
        std::copy(icon->Bits().begin(), icon->Bits().end(), copy->Bits().begin());
        copies.push_back(std::move(copy));
    }
    it->second.icons = std::move(copies);
    return true;
}

bool COffscreenBackend::SetWindowTopmost(WindowHandle window, bool topmost) {
    auto it = screens_.find(window);
    if (it == screens_.end())
        return false;
    it->second.topmost = topmost;
    return true;
}

const std::vector<BitmapPtr>& COffscreenBackend::WindowIcons(WindowHandle window) const {
    static const std::vector<BitmapPtr> kNone;
    auto it = screens_.find(window);
    return it == screens_.end() ? kNone : it->second.icons;
}

bool COffscreenBackend::IsTopmost(WindowHandle window) const {
    auto it = screens_.find(window);
    return it != screens_.end() && it->second.topmost;
}

bool COffscreenBackend::BeginWindowDrag(WindowHandle window) {
    // Only a known top-level window, its own ancestor, can be dragged; a drag already running ends
    // first with its WM_EXITSIZEMOVE.
    if (screens_.count(window) == 0 || GetAncestor(window) != window)
        return false;
    EndDrag();
    drag_ = Drag{window};
    // The drag measures from where the button went down.
    if (press_.window != kNoWindow)
        (void)FollowDrag(press_.window, press_.x, press_.y);
    SendMessage(window, WM_ENTERSIZEMOVE, 0, 0);
    return true;
}

bool COffscreenBackend::FollowDrag(WindowHandle window, int32_t x, int32_t y) {
    if (drag_.window == kNoWindow)
        return false;
    const std::optional<RegionRect> origin = GetWindowRect(window);
    const std::optional<RegionRect> dragged = GetWindowRect(drag_.window);
    if (!origin || !dragged) {
        EndDrag();
        return false;
    }
    // x and y are relative to the window that got the event; adding its rectangle's origin gives
    // screen positions.
    const int32_t screenX = origin->left + x;
    const int32_t screenY = origin->top + y;
    // While pending, a step only records where the mouse is; later steps move the window by the
    // distance since. Example: a recorded 100,50 followed by a move to 110,45 shifts the window 10
    // right and 5 up.
    if (!drag_.pending) {
        RegionRect moved = *dragged;
        const int32_t dx = screenX - drag_.lastScreenX;
        const int32_t dy = screenY - drag_.lastScreenY;
        moved.left += dx;
        moved.right += dx;
        moved.top += dy;
        moved.bottom += dy;
        MoveWindow(drag_.window, moved);
    }
    // The window moved under the mouse: the next step measures from the screen position.
    drag_.lastScreenX = screenX;
    drag_.lastScreenY = screenY;
    drag_.pending = false;
    return true;
}

void COffscreenBackend::EndDrag() {
    const WindowHandle window = drag_.window;
    // Cleared before the message, so a procedure reacting to WM_EXITSIZEMOVE sees no drag running.
    drag_ = Drag{};
    if (window != kNoWindow && IsWindow(window))
        SendMessage(window, WM_EXITSIZEMOVE, 0, 0);
}

CRegion COffscreenBackend::Update(WindowHandle window) {
    if (auto it = screens_.find(window); it != screens_.end())
        it->second.repaintRequests = 0;
    return RepaintWindow(window);
}

const CBitmap* COffscreenBackend::Frame(WindowHandle window) const {
    auto it = screens_.find(window);
    return it == screens_.end() ? nullptr : it->second.frame.get();
}

bool COffscreenBackend::SaveFrame(WindowHandle window, const std::string& path) const {
    const CBitmap* frame = Frame(window);
    if (!frame)
        return false;
    const std::vector<uint8_t> png = EncodePng(*frame);
    FileHandle file;
    return !png.empty() && file.Open(path, FileOpen::WriteAlways) &&
           file.Write(png.data(), uint32_t(png.size())) && file.Close();
}

int COffscreenBackend::RepaintRequests(WindowHandle window) const {
    auto it = screens_.find(window);
    return it == screens_.end() ? 0 : it->second.repaintRequests;
}

CRegion COffscreenBackend::TakePresented(WindowHandle window) {
    auto it = screens_.find(window);
    // Hands over the region presented since the last call and starts a new, empty one.
    return it == screens_.end() ? CRegion() : std::exchange(it->second.presented, CRegion());
}

bool COffscreenBackend::IsShown(WindowHandle window) const {
    auto it = screens_.find(window);
    return it != screens_.end() && it->second.visible;
}

bool COffscreenBackend::MouseMove(WindowHandle window, int32_t x, int32_t y) {
    // The move loop takes the mouse while it runs.
    if (FollowDrag(window, x, y))
        return true;
    return DeliverMouseMove(window, x, y);
}

bool COffscreenBackend::MouseDown(WindowHandle window, int32_t x, int32_t y, MouseButton button) {
    // Each left press is remembered, so a drag started from its handler measures from that press.
    if (button == MouseButton::kLeft)
        press_ = Press{window, x, y};
    return DeliverMouseButton(window, button, true, x, y);
}

bool COffscreenBackend::MouseUp(WindowHandle window, int32_t x, int32_t y, MouseButton button) {
    // A left release during a drag follows the last position and ends the drag; the window never
    // gets the button-up.
    if (drag_.window != kNoWindow && button == MouseButton::kLeft) {
        (void)FollowDrag(window, x, y);
        EndDrag();
        return true;
    }
    return DeliverMouseButton(window, button, false, x, y);
}

bool COffscreenBackend::Wheel(WindowHandle window, int32_t x, int32_t y, int32_t notches) {
    // 120 per notch, as WM_MOUSEWHEEL carries it; a negative count turns toward the user.
    return DeliverMouseWheel(window, notches * 120, x, y);
}

void COffscreenBackend::MouseLeave(WindowHandle window) {
    DeliverMouseLeave(window);
}

bool COffscreenBackend::Key(WindowHandle window, uint32_t key, intptr_t modifiers) {
    // A full press and release; whether the key was taken comes from the press alone.
    const bool taken = DeliverKey(window, key, modifiers, true);
    DeliverKey(window, key, modifiers, false);
    return taken;
}

bool COffscreenBackend::Text(WindowHandle window, std::string_view utf8) {
    return DeliverText(window, utf8);
}

bool COffscreenBackend::DispatchWaiting() {
    Message message;
    // Dispatches only what already waits, since PeekMessage never blocks. False only when the
    // limit runs out, as with a message that posts itself on every dispatch.
    for (int i = 0; i < kMaxMessagesPerStep; ++i) {
        if (!PeekMessage(message, true))
            return true;
        if (message.message == WM_QUIT) {
            // The quit is put back so the loop that owns the thread still gets it, and this step
            // stops.
            PostQuitMessage(int(message.wParam));
            return true;
        }
        DispatchMessage(message);
    }
    return false;
}

bool COffscreenBackend::AdvanceClock(uint32_t milliseconds) {
    // Example: at 0 with one 30-ms timer, advancing 100 steps to 30, 60 and 90, dispatching a
    // WM_TIMER each time. It then moves the last 10 to 100 without dispatching.
    const int64_t target = clock_->NowMs() + milliseconds;
    if (!DispatchWaiting())
        return false;
    for (;;) {
        const std::optional<int64_t> next = NextTimerDueMs();
        // A timer due exactly at the target still fires within this call.
        if (!next || clock_->NowMs() + *next > target)
            break;
        clock_->Advance(uint32_t(*next));
        if (!DispatchWaiting())
            return false;
    }
    clock_->Advance(uint32_t(target - clock_->NowMs()));
    return true;
}

void COffscreenBackend::ScheduleRepaint(WindowHandle window) {
    // Only counted; nothing repaints until Update.
    ++screens_[window].repaintRequests;
}

void COffscreenBackend::Present(WindowHandle window, const CBitmap& pixels,
                                const CRegion& changed) {
    // A window without an entry gets one here.
    Screen& screen = screens_[window];
    screen.presented.Union(changed);
    if (!screen.frame || screen.frame->Width() != pixels.Width() ||
        screen.frame->Height() != pixels.Height()) {
        screen.frame = CBitmap::Create(pixels.Width(), pixels.Height());
        if (!screen.frame)
            return;
    }
    // Only the changed part is copied, as a display server gets it: a repaint that forgot to
    // report a change leaves the old pixels here.
    CRegion shown = changed;
    // Pixels outside the window's shape never reach the frame.
    shown.Intersect(screen.shape);
    const gfx::Clip clip{pixels.Bounds(), &shown};
    (void)gfx::Copy(*screen.frame, pixels.Bounds(), pixels, pixels.Bounds(), gfx::Filter::kNearest,
                    clip);
}

void COffscreenBackend::GeometryChanged(WindowHandle window, const RegionRect& bounds,
                                        const CRegion& shape) {
    Screen& screen = screens_[window];
    screen.shape = shape;
    // The screen shows nothing outside the shape.
    if (!screen.frame || screen.frame->Width() != bounds.Width() ||
        screen.frame->Height() != bounds.Height()) {
        // On a size change the frame is replaced and the old pixels go with it.
        screen.frame = CBitmap::Create(bounds.Width(), bounds.Height());
        return;
    }
    CRegion outside(screen.frame->Bounds());
    outside.Subtract(shape);
    const gfx::Clip clip{screen.frame->Bounds(), &outside};
    // Pixels outside the new shape are made fully transparent, so the frame shows nothing there.
    gfx::Fill(*screen.frame, screen.frame->Bounds(), gfx::Color{0, 0, 0, 0}, clip);
}

void COffscreenBackend::Detach(WindowHandle window) {
    // A drag of the departing window is dropped without WM_EXITSIZEMOVE.
    if (drag_.window == window)
        drag_ = Drag{};
    screens_.erase(window);
}

void COffscreenBackend::VisibilityChanged(WindowHandle window, bool visible) {
    // operator[] creates the entry when none exists yet.
    screens_[window].visible = visible;
}

}  // namespace plat
