/*
 * Implements the X11 display: the connection and its atoms, the X windows behind top-level tree
 * windows, copying composed surfaces to them, following geometry, shape and visibility, and the
 * message loop. CreateTopLevel pairs a tree window with an X window through MakeNativeWindow and
 * AttachWindowSurface, after which the tree calls back through the IWindowBackend methods.
 * state.windows and state.byNative map handles and X ids each way, and ForgetNativeWindow removes
 * both entries together. Pump is the one wait: X events are handled first, then queued messages,
 * then every window whose repaint was scheduled.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text/text.h"
#include "window_system/display_scale.h"
#include "window_system/message.h"
#include "window_system/virtual_clock.h"
#include "window_system/window_tree.h"
#include "window_system/x11/x11_connect.h"
#include "window_system/x11/x11_display_state.h"

namespace plat {

namespace {

// The factor comes from LAUNCHER_SCALE first, then GDK_SCALE, then the DPI in the X resource
// database; with none of these, ScaleFromDpi gets nullopt.
int32_t ScreenScale(Display* display) {
    if (auto forced = ScaleFromVariable(std::getenv("LAUNCHER_SCALE")))
        return *forced;
    if (auto desktop = ScaleFromVariable(std::getenv("GDK_SCALE")))
        return *desktop;
    const char* resources = XResourceManagerString(display);
    return ScaleFromDpi(resources ? DpiFromResources(resources) : std::nullopt);
}

// Multiplies every edge by the whole factor; at scale 2, (10, 20, 30, 40) becomes (20, 40, 60,
// 80).
RegionRect Scaled(const RegionRect& rect, int32_t scale) {
    return {rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale};
}

// Rectangles of a region in X's form, scaled.
std::vector<XRectangle> XRectanglesOf(const CRegion& region, int32_t scale) {
    std::vector<XRectangle> rects;
    for (const RegionRect& r : region.Rects()) {
        const RegionRect s = Scaled(r, scale);
        // Empty rectangles are skipped; the values are narrowed to X's 16-bit fields.
        if (s.IsEmpty())
            continue;
        rects.push_back({short(s.left), short(s.top), (unsigned short)(s.Width()),
                         (unsigned short)(s.Height())});
    }
    return rects;
}

void SetUtf8Property(CX11Display::State& state, Window xid, Atom property,
                     const std::string& text) {
    XChangeProperty(state.display, xid, property, state.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void SetTitle(CX11Display::State& state, X11Native& native, WindowHandle window) {
    // The title is set both as UTF-8 in _NET_WM_NAME and through XStoreName.
    const std::string title = ToUtf8(GetWindowTitle(window));
    SetUtf8Property(state, native.xid, state.netWmName, title);
    XStoreName(state.display, native.xid, title.c_str());
}

// The process's class as both name and class: the desktop matches either to its links.
void SetClassHint(CX11Display::State& state, Window xid) {
    std::string name = ProcessWindowClass();
    XClassHint classHint{};
    classHint.res_name = name.data();
    classHint.res_class = name.data();
    XSetClassHint(state.display, xid, &classHint);
}

// The states a window asks for when it is mapped; the desktop owns the property afterwards
// and drops it when the window unmaps.
void SetInitialState(CX11Display::State& state, const X11Native& native) {
    // A window that is to stay on top asks for _NET_WM_STATE_ABOVE alone; any other window asks
    // for no state.
    if (native.topmost) {
        XChangeProperty(state.display, native.xid, state.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&state.netWmStateAbove), 1);
    } else {
        XDeleteProperty(state.display, native.xid, state.netWmState);
    }
}

// Asks the desktop to change the state of a mapped window.
void RequestState(CX11Display::State& state, const X11Native& native, Atom what, bool on) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = native.xid;
    event.xclient.message_type = state.netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;  // add or remove
    event.xclient.data.l[1] = long(what);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;  // from an ordinary application
    // Sent to the root with the substructure masks, as a state change of a mapped window must be;
    // l[1] names the state.
    XSendEvent(state.display, state.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

// Borderless: the page draws its own frame.
void RemoveDecorations(CX11Display::State& state, Window xid) {
    struct {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } hints = {2, 0, 0, 0, 0};
    XChangeProperty(state.display, xid, state.motifHints, state.motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
}

Window MakeNativeWindow(CX11Display::State& state, WindowHandle window, const RegionRect& bounds,
                        bool popup) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(state.display, state.screen);
    // A popup bypasses the window manager, so it is neither framed nor moved; a normal window is
    // managed.
    attributes.override_redirect = popup ? True : False;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | EnterWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | StructureNotifyMask;
    const RegionRect s = Scaled(bounds, state.scale);
    // X refuses a zero size, so each side is at least 1 pixel.
    const Window xid =
        XCreateWindow(state.display, state.root, s.left, s.top, unsigned(std::max(1, s.Width())),
                      unsigned(std::max(1, s.Height())), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    if (!xid)
        return 0;
    if (!popup) {
        // Closing from the desktop then arrives as a WM_DELETE_WINDOW client message rather than
        // ending the connection.
        XSetWMProtocols(state.display, xid, &state.wmDeleteWindow, 1);
        RemoveDecorations(state, xid);
        SetClassHint(state, xid);
        // The window manager must not move a window the program placed itself.
        XSizeHints sizeHints{};
        sizeHints.flags = PPosition | PSize;
        sizeHints.x = s.left;
        sizeHints.y = s.top;
        sizeHints.width = s.Width();
        sizeHints.height = s.Height();
        XSetWMNormalHints(state.display, xid, &sizeHints);
    } else {
        XChangeProperty(state.display, xid, state.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&state.netWmTypeDropdown), 1);
    }
    X11Native native;
    native.xid = xid;
    native.popup = popup;
    // The bounds are kept unscaled, as the tree gives them.
    native.bounds = bounds;
    // Without an input method the window has no input context; ForgetNativeWindow destroys one
    // only when it exists.
    if (state.inputMethod) {
        native.inputContext =
            XCreateIC(state.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                      XNClientWindow, xid, XNFocusWindow, xid, nullptr);
    }
    state.windows[window] = native;
    state.byNative[xid] = window;
    // The title is read from the tree window, so CreateWindow must have made it already; the
    // stored entry is passed, not the local copy.
    SetTitle(state, state.windows[window], window);
    return xid;
}

// Xlib's own handler would end the program at once: instead the loop ends and the program shuts
// down on its own path (MarkConnectionLost, called next).
int ReturnFromConnectionError(Display*) {
    return 0;
}

// Xlib calls this when the connection breaks; it only sets the flag that Pump and ClipboardText
// check.
void MarkConnectionLost(Display*, void* state) {
    static_cast<CX11Display::State*>(state)->connectionLost = true;
}

// Another client may destroy our windows or name windows that do not exist in what it sends us:
// a request that fails for that is dropped rather than ending the program, as Xlib would.
int IgnoreProtocolError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

CX11Display::CX11Display(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<CX11Display> CX11Display::Open(std::string* error, const char* name,
                                               std::chrono::milliseconds connectLimit) {
    bool timedOut = false;
    // The reason names the display asked for, or DISPLAY, and adds when the server did not answer
    // in time.
    Display* display = ConnectWithin(name, connectLimit, &timedOut);
    if (!display) {
        if (error) {
            const char* shown = name ? name : std::getenv("DISPLAY");
            *error = std::string("cannot open the X display \"") + (shown ? shown : "") + "\"" +
                     (timedOut ? ": it did not answer" : "");
        }
        return nullptr;
    }
    int shapeEvent = 0, shapeError = 0;
    // SHAPE is required, as GeometryChanged shapes every window with it.
    if (!XShapeQueryExtension(display, &shapeEvent, &shapeError)) {
        if (error)
            *error = "the X server has no SHAPE extension";
        XCloseDisplay(display);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->display = display;
    // The two error handlers are process-wide in Xlib, while the exit handler and its state
    // pointer belong to this connection.
    XSetErrorHandler(IgnoreProtocolError);
    XSetIOErrorHandler(ReturnFromConnectionError);
    XSetIOErrorExitHandler(display, MarkConnectionLost, state.get());
    state->screen = DefaultScreen(display);
    state->root = RootWindow(display, state->screen);
    state->visual = DefaultVisual(display, state->screen);
    state->depth = DefaultDepth(display, state->screen);
    // Present copies 4-byte pixels straight into images of this depth, so only 24- and 32-bit
    // screens are taken; the connection is closed on refusal.
    if (state->depth != 24 && state->depth != 32) {
        if (error)
            *error = "the X screen is not a true-colour screen of 24 bits";
        XCloseDisplay(display);
        return nullptr;
    }
    state->gc = XCreateGC(display, state->root, 0, nullptr);
    state->scale = ScreenScale(display);
    // The eventfd lets the poll on the X socket also wake for posted messages and timers; the wake
    // hook below writes to it.
    state->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    auto atom = [&](const char* atomName) { return XInternAtom(display, atomName, False); };
    state->wmProtocols = atom("WM_PROTOCOLS");
    state->wmDeleteWindow = atom("WM_DELETE_WINDOW");
    state->netWmName = atom("_NET_WM_NAME");
    state->netWmIcon = atom("_NET_WM_ICON");
    state->netWmState = atom("_NET_WM_STATE");
    state->netWmStateAbove = atom("_NET_WM_STATE_ABOVE");
    state->netWmWindowType = atom("_NET_WM_WINDOW_TYPE");
    state->netWmTypeDropdown = atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    state->netWorkArea = atom("_NET_WORKAREA");
    state->motifHints = atom("_MOTIF_WM_HINTS");
    state->utf8String = atom("UTF8_STRING");
    state->clipboard = atom("CLIPBOARD");
    state->targets = atom("TARGETS");
    state->transfer = atom("LAUNCHER_SELECTION");
    // Empty modifiers take them from XMODIFIERS to pick the input method; when none opens, windows
    // get no input context.
    XSetLocaleModifiers("");
    state->inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);

    std::unique_ptr<CX11Display> result(new CX11Display(std::move(state)));
    const int wakeFd = result->state_->wakeFd;
    // Every post to the message queue adds 1 to the eventfd, so a waiting Pump returns from its
    // poll; Pump drains the counter afterwards.
    SetQueueWakeHook([wakeFd] {
        const uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof(one));
    });
    // From here the display is the calling thread's until the destructor clears it.
    SetThreadDisplay(result.get());
    return result;
}

CX11Display::~CX11Display() {
    // Windows still shown here go first, while the connection they need is open.
    while (!state_->windows.empty()) {
        const WindowHandle window = state_->windows.begin()->first;
        DestroyWindow(window);
        if (state_->windows.count(window))
            Detach(window);
    }
    // The hook holds the eventfd, so it is cleared before the descriptor is closed below.
    SetQueueWakeHook({});
    // Cleared only while this display is still the thread's.
    if (GetThreadDisplay() == this)
        SetThreadDisplay(nullptr);
    if (state_->inputMethod)
        XCloseIM(state_->inputMethod);
    XFreeGC(state_->display, state_->gc);
    XCloseDisplay(state_->display);
    if (state_->wakeFd >= 0)
        close(state_->wakeFd);
}

int32_t CX11Display::Scale() const {
    return state_->scale;
}

unsigned long CX11Display::NativeWindow(WindowHandle window) const {
    const X11Native* native = state_->Find(window);
    return native ? native->xid : 0;
}

WindowHandle CX11Display::CreateTopLevel(const WindowOptions& options, WindowProc proc,
                                         const RegionRect& bounds, TopLevelKind kind) {
    const WindowHandle window = CreateWindow(options, std::move(proc));
    if (window == kNoWindow)
        return kNoWindow;
    // A failure after CreateWindow destroys the tree window again and drops any X window made for
    // it.
    if (!MakeNativeWindow(*state_, window, bounds, kind == TopLevelKind::kPopup) ||
        !AttachWindowSurface(window, bounds, this)) {
        DestroyWindow(window);
        if (state_->windows.count(window))
            Detach(window);
        return kNoWindow;
    }
    // Mapping comes after the surface is attached, so the invalidation on mapping has a surface to
    // mark.
    if (options.visible)
        VisibilityChanged(window, true);
    return window;
}

bool CX11Display::SetWindowIcons(WindowHandle window, std::span<const CBitmap* const> icons) {
    const X11Native* native = state_->Find(window);
    if (!native)
        return false;
    // Per icon: width, height, then ARGB pixels straight (not premultiplied), one long each.
    std::vector<unsigned long> data;
    for (const CBitmap* icon : icons) {
        // A null or empty icon refuses the whole list and leaves the property as it was.
        if (!icon || icon->Width() <= 0 || icon->Height() <= 0)
            return false;
        data.push_back(unsigned(icon->Width()));
        data.push_back(unsigned(icon->Height()));
        for (int32_t y = 0; y < icon->Height(); ++y) {
            for (int32_t x = 0; x < icon->Width(); ++x) {
                const uint8_t* p = icon->Pixel(x, y);
                const unsigned a = p[3];
                // Undoes premultiplication: a channel of 64 with alpha 128 gives 64 * 255 / 128 =
                // 127; alpha 0 gives black, and results are capped at 255.
                auto straight = [a](unsigned c) { return a ? std::min(255u, c * 255u / a) : 0u; };
                // Bytes 2, 1 and 0 of the surface pixel are packed as red, green and blue below
                // alpha.
                data.push_back((a << 24) | (straight(p[2]) << 16) | (straight(p[1]) << 8) |
                               straight(p[0]));
            }
        }
    }
    // An empty list removes the icons.
    if (data.empty()) {
        XDeleteProperty(state_->display, native->xid, state_->netWmIcon);
    } else {
        XChangeProperty(state_->display, native->xid, state_->netWmIcon, XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(data.data()),
                        int(data.size()));
    }
    XFlush(state_->display);
    return true;
}

bool CX11Display::SetWindowTopmost(WindowHandle window, bool topmost) {
    X11Native* native = state_->Find(window);
    if (!native)
        return false;
    native->topmost = topmost;
    // A popup only keeps the flag; it is override-redirect, so the desktop's states do not apply
    // to it.
    if (!native->popup) {
        // A mapped window asks the desktop by message; an unmapped one sets the property that is
        // read when it maps.
        if (native->mapped)
            RequestState(*state_, *native, state_->netWmStateAbove, topmost);
        else
            SetInitialState(*state_, *native);
        XFlush(state_->display);
    }
    return true;
}

RegionRect CX11Display::WorkArea() const {
    Display* display = state_->display;
    // The screen in physical pixels; the result is divided back into unscaled units at the end.
    const RegionRect screen{0, 0, DisplayWidth(display, state_->screen),
                            DisplayHeight(display, state_->screen)};
    RegionRect area = screen;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, state_->root, state_->netWorkArea, 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        // Any client may set the property: only the part on the screen counts, and a work area
        // that leaves nothing of the screen is not believed.
        const long* values = reinterpret_cast<const long*>(data);
        const auto within = [](int64_t value, int32_t low, int32_t high) {
            return int32_t(std::clamp<int64_t>(value, low, high));
        };
        // Each value is read as a signed 32-bit number and clamped to the screen; on a 1920 x 1080
        // screen, a claim of (0, 30) sized 1920 x 2000 gives (0, 30, 1920, 1080).
        const int64_t left = int64_t(int32_t(values[0]));
        const int64_t top = int64_t(int32_t(values[1]));
        const RegionRect claimed{within(left, screen.left, screen.right),
                                 within(top, screen.top, screen.bottom),
                                 within(left + int32_t(values[2]), screen.left, screen.right),
                                 within(top + int32_t(values[3]), screen.top, screen.bottom)};
        if (!claimed.IsEmpty())
            area = claimed;
    }
    if (data)
        XFree(data);
    const int32_t s = state_->scale;
    // Divides by the factor, rounding toward zero; at scale 2 a bottom of 1081 gives 540.
    return {area.left / s, area.top / s, area.right / s, area.bottom / s};
}

void CX11Display::ScheduleRepaint(WindowHandle window) {
    // Only queued here; Pump repaints each pending window once after the messages, so many
    // invalidations in one round cost one repaint.
    state_->repaintPending.insert(window);
}

void CX11Display::Present(WindowHandle window, const CBitmap& pixels, const CRegion& changed) {
    const X11Native* native = state_->Find(window);
    if (!native)
        return;
    const int32_t s = state_->scale;
    for (const RegionRect& rect : changed.Rects()) {
        // Only the part of each changed rectangle that lies inside the surface is sent.
        const RegionRect r = Intersect(rect, pixels.Bounds());
        if (r.IsEmpty())
            continue;
        // The surface is premultiplied BGRA: on a true-colour screen its bytes are the X pixels
        // of the page over black. A scaled screen gets each pixel as an s x s block.
        std::vector<uint8_t> buffer(size_t(r.Width()) * s * size_t(r.Height()) * s * 4);
        const int32_t outWidth = r.Width() * s;
        for (int32_t y = 0; y < r.Height() * s; ++y) {
            // Output row y reads source row y / s, so at s = 2 rows 0 and 1 both copy source row
            // 0; columns repeat the same way.
            const uint8_t* src = pixels.Pixel(r.left, r.top + y / s);
            uint8_t* dst = buffer.data() + size_t(y) * size_t(outWidth) * 4;
            if (s == 1) {
                std::memcpy(dst, src, size_t(r.Width()) * 4);
                continue;
            }
            for (int32_t x = 0; x < outWidth; ++x)
                std::memcpy(dst + size_t(x) * 4, src + size_t(x / s) * 4, 4);
        }
        // The image wraps the buffer as it is: 32 bits per pixel, rows of outWidth * 4 bytes, with
        // the byte order set next.
        XImage* image =
            XCreateImage(state_->display, state_->visual, unsigned(state_->depth), ZPixmap, 0,
                         reinterpret_cast<char*>(buffer.data()), unsigned(outWidth),
                         unsigned(r.Height() * s), 32, outWidth * 4);
        if (!image)
            continue;
        image->byte_order = LSBFirst;
        // Drawn at the scaled position of the rectangle in the X window.
        XPutImage(state_->display, native->xid, state_->gc, image, 0, 0, r.left * s, r.top * s,
                  unsigned(outWidth), unsigned(r.Height() * s));
        image->data = nullptr;  // the buffer is ours
        XDestroyImage(image);
    }
    XFlush(state_->display);
}

void CX11Display::GeometryChanged(WindowHandle window, const RegionRect& bounds,
                                  const CRegion& shape) {
    X11Native* native = state_->Find(window);
    if (!native)
        return;
    native->bounds = bounds;
    const RegionRect s = Scaled(bounds, state_->scale);
    // The X window follows the tree at the scaled size, at least 1 pixel on each side.
    XMoveResizeWindow(state_->display, native->xid, s.left, s.top, unsigned(std::max(1, s.Width())),
                      unsigned(std::max(1, s.Height())));
    // The same rectangles set both the drawn and the input shape, so the mouse outside the shape
    // reaches what lies below; an empty shape gives no rectangles and leaves the window showing
    // and taking nothing.
    std::vector<XRectangle> rects = XRectanglesOf(shape, state_->scale);
    XShapeCombineRectangles(state_->display, native->xid, ShapeBounding, 0, 0, rects.data(),
                            int(rects.size()), ShapeSet, Unsorted);
    XShapeCombineRectangles(state_->display, native->xid, ShapeInput, 0, 0, rects.data(),
                            int(rects.size()), ShapeSet, Unsorted);
    XFlush(state_->display);
}

void CX11Display::VisibilityChanged(WindowHandle window, bool visible) {
    X11Native* native = state_->Find(window);
    // Nothing happens when the mapped state already matches, so repeated show or hide calls send
    // nothing to X.
    if (!native || native->mapped == visible)
        return;
    native->mapped = visible;
    if (visible) {
        SetTitle(*state_, *native, window);
        if (!native->popup) {
            // Both are read when the window maps; the class may have been set since creation.
            SetClassHint(*state_, native->xid);
            SetInitialState(*state_, *native);
        }
        XMapRaised(state_->display, native->xid);
        // Everything shows once mapped.
        InvalidateRect(window, nullptr);
    } else {
        XUnmapWindow(state_->display, native->xid);
    }
    XFlush(state_->display);
}

void ForgetNativeWindow(CX11Display::State& state, WindowHandle window, bool destroyNative) {
    X11Native* native = state.Find(window);
    if (!native)
        return;
    // A drag of this window holds a pointer grab, which is released first.
    if (state.dragWindow == window) {
        XUngrabPointer(state.display, CurrentTime);
        state.dragWindow = kNoWindow;
    }
    if (native->inputContext)
        XDestroyIC(native->inputContext);
    // A window another client already destroyed is only forgotten here.
    if (destroyNative)
        XDestroyWindow(state.display, native->xid);
    XFlush(state.display);
    // Both maps and the pending repaint are cleared, so a late repaint or event for this handle
    // finds nothing.
    state.byNative.erase(native->xid);
    state.repaintPending.erase(window);
    state.windows.erase(window);
}

void CX11Display::Detach(WindowHandle window) {
    ForgetNativeWindow(*state_, window, true);
}

bool CX11Display::BeginWindowDrag(WindowHandle window) {
    X11Native* native = state_->Find(window);
    // Only a normal top-level window can be dragged: popups and children are refused.
    if (!native || native->popup || GetAncestor(window) != window)
        return false;
    // Our own move loop: it works with any window manager or none.
    if (XGrabPointer(state_->display, native->xid, False, ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        return false;
    // The drag starts from the pointer's root position recorded at the last button press.
    state_->dragWindow = window;
    state_->dragRootX = state_->lastRootX;
    state_->dragRootY = state_->lastRootY;
    // WM_ENTERSIZEMOVE is sent synchronously once the grab holds.
    SendMessage(window, WM_ENTERSIZEMOVE, 0, 0);
    return true;
}

BitmapPtr CX11Display::Capture(WindowHandle window) const {
    const X11Native* native = state_->Find(window);
    if (!native)
        return nullptr;
    XWindowAttributes attributes{};
    // Read at the X window's actual size, which is the unscaled size times the factor.
    if (!XGetWindowAttributes(state_->display, native->xid, &attributes))
        return nullptr;
    XImage* image = XGetImage(state_->display, native->xid, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return nullptr;
    BitmapPtr bitmap = CBitmap::Create(attributes.width, attributes.height);
    if (bitmap) {
        for (int32_t y = 0; y < bitmap->Height(); ++y) {
            for (int32_t x = 0; x < bitmap->Width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* p = bitmap->Pixel(x, y);
                p[0] = uint8_t(pixel);
                p[1] = uint8_t(pixel >> 8);
                p[2] = uint8_t(pixel >> 16);
                // Same layout as the surface: the low three bytes of the X pixel in order, with
                // alpha set to 255.
                p[3] = 255;
            }
        }
    }
    XDestroyImage(image);
    return bitmap;
}

bool CX11Display::Pump(uint32_t milliseconds, int* exitCode) {
    State& state = *state_;
    // A connection lost earlier ends the loop at once with kConnectionLostExitCode.
    if (state.connectionLost) {
        if (exitCode)
            *exitCode = kConnectionLostExitCode;
        return false;
    }
    // Wait for X, a posted message or the next timer, whichever comes first.
    if (!XPending(state.display)) {
        // The wait is capped by the next timer (0 when it is overdue) and drops to 0 when a
        // message is queued or a repaint is pending, so neither waits out a full round.
        int timeout = int(milliseconds);
        if (const std::optional<int64_t> due = NextTimerDueMs())
            timeout = int(std::min<int64_t>(timeout, std::max<int64_t>(0, *due)));
        Message peeked;
        if (PeekMessage(peeked, false) || !state.repaintPending.empty())
            timeout = 0;
        pollfd fds[2] = {{ConnectionNumber(state.display), POLLIN, 0}, {state.wakeFd, POLLIN, 0}};
        (void)poll(fds, 2, timeout);
        // Drains the eventfd so the next poll blocks again; it is non-blocking, so the read
        // returns at once when nothing was signalled.
        uint64_t count = 0;
        (void)!read(state.wakeFd, &count, sizeof(count));
    }
    // Every queued X event is handled before messages; events the input method takes through
    // XFilterEvent are not passed on.
    while (!state.connectionLost && XPending(state.display)) {
        XEvent event;
        XNextEvent(state.display, &event);
        if (XFilterEvent(&event, None))
            continue;
        HandleX11Event(state, event);
    }
    if (state.connectionLost) {
        if (exitCode)
            *exitCode = kConnectionLostExitCode;
        return false;
    }
    Message message;
    // All queued messages are dispatched; WM_QUIT stops the round at once, with its wParam as the
    // exit code and the rest left in the queue.
    while (PeekMessage(message, true)) {
        if (message.message == WM_QUIT) {
            if (exitCode)
                *exitCode = int(message.wParam);
            return false;
        }
        DispatchMessage(message);
    }
    std::set<WindowHandle> pending;
    // The set is swapped out first, so windows scheduled during these repaints wait for the next
    // round instead of changing the set while it is walked.
    pending.swap(state.repaintPending);
    for (WindowHandle window : pending)
        RepaintWindow(window);
    return true;
}

int CX11Display::RunMessageLoop() {
    int exitCode = 0;
    // Each round waits at most one second; the exit code comes from the round that returned false.
    while (Pump(1000, &exitCode)) {
    }
    return exitCode;
}

}  // namespace plat
