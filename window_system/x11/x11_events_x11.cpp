/*
 * Turns X11 events into calls on the window tree for windows this display knows. HandleX11Event
 * maps each event's X window to a handle through the shared state and divides pointer and expose
 * coordinates by state.scale using floor division. A window drag lives in state.dragWindow and its
 * root origin. While a drag is set, button and motion events move that window instead of reaching
 * the page, and releasing button 1 ends the drag. Keys go through the window's input context when
 * it has one, and otherwise through plain Latin-1 lookup. The X clipboard is also tracked here:
 * losing the clipboard clears the owner flag and the stored text.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>

#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"
#include "window_system/x11/x11_display_state.h"

namespace plat {

namespace {

// Mod1 is read as Alt; any other modifier bits in the state are dropped.
intptr_t ModifiersOf(unsigned int state) {
    intptr_t modifiers = 0;
    if (state & ShiftMask)
        modifiers |= kKeyShift;
    if (state & ControlMask)
        modifiers |= kKeyControl;
    if (state & Mod1Mask)
        modifiers |= kKeyAlt;
    return modifiers;
}

// The key code the window tree uses for an X key; 0 for keys it has no use for.
uint32_t KeyCodeOf(KeySym symbol) {
    switch (symbol) {
        case XK_BackSpace:
            return VK_BACK;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return VK_TAB;
        case XK_Return:
        case XK_KP_Enter:
            return VK_RETURN;
        case XK_Escape:
            return VK_ESCAPE;
        case XK_space:
            return VK_SPACE;
        case XK_End:
        case XK_KP_End:
            return VK_END;
        case XK_Home:
        case XK_KP_Home:
            return VK_HOME;
        case XK_Left:
        case XK_KP_Left:
            return VK_LEFT;
        case XK_Up:
        case XK_KP_Up:
            return VK_UP;
        case XK_Right:
        case XK_KP_Right:
            return VK_RIGHT;
        case XK_Down:
        case XK_KP_Down:
            return VK_DOWN;
        case XK_Insert:
            return VK_INSERT;
        case XK_Delete:
        case XK_KP_Delete:
            return VK_DELETE;
        default:
            break;
    }
    // Lower-case letters give the upper-case code, so XK_b gives 'A' + 1 = 'B'; upper-case letter
    // and digit keysyms already equal their ASCII codes.
    if (symbol >= XK_a && symbol <= XK_z)
        return uint32_t('A' + (symbol - XK_a));
    if (symbol >= XK_A && symbol <= XK_Z)
        return uint32_t(symbol);
    if (symbol >= XK_0 && symbol <= XK_9)
        return uint32_t(symbol);
    return 0;
}

// The point of an event in the page's unscaled coordinates.
int32_t Unscaled(int value, int32_t scale) {
    // Rounds toward negative infinity so that points left of or above the origin do not fold onto
    // 0. With scale 2: 3 gives 1, -1 gives -((1 + 1) / 2) = -1, and -3 gives -((3 + 1) / 2) = -2.
    // scale must be positive.
    return value >= 0 ? value / scale : -((-value + scale - 1) / scale);
}

// Moves the dragged window by whole unscaled units only. The origin advances by just the distance
// applied, so leftovers build up: with scale 2, a 3-pixel move gives dx 1, the origin moves 2, and
// the spare pixel counts toward the next event.
void FollowDrag(CX11Display::State& state, int rootX, int rootY) {
    const std::optional<RegionRect> rect = GetWindowRect(state.dragWindow);
    if (!rect)
        return;
    const int32_t dx = Unscaled(rootX - state.dragRootX, state.scale);
    const int32_t dy = Unscaled(rootY - state.dragRootY, state.scale);
    if (dx == 0 && dy == 0)
        return;
    state.dragRootX += dx * state.scale;
    state.dragRootY += dy * state.scale;
    MoveWindow(state.dragWindow,
               {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy});
}

// dragWindow is cleared before the grab is released and before the message is sent, so
// WM_EXITSIZEMOVE is handled with no drag in progress. The window may have been destroyed during
// the drag, hence the IsWindow check.
void EndDrag(CX11Display::State& state) {
    const WindowHandle window = state.dragWindow;
    state.dragWindow = kNoWindow;
    XUngrabPointer(state.display, CurrentTime);
    if (IsWindow(window))
        SendMessage(window, WM_EXITSIZEMOVE, 0, 0);
}

// Key releases and windows without an input context take the XLookupString path, which still gives
// the keysym for the key code.
void HandleKey(CX11Display::State& state, WindowHandle window, XKeyEvent& key, bool down) {
    KeySym symbol = NoSymbol;
    std::string text(64, '\0');
    int length = 0;
    X11Native* native = state.Find(window);
    if (down && native && native->inputContext) {
        Status status = 0;
        length = Xutf8LookupString(native->inputContext, &key, text.data(), int(text.size()),
                                   &symbol, &status);
        // Any other status, such as a buffer overflow or a key that makes no text, yields no text.
        if (status != XLookupChars && status != XLookupBoth)
            length = 0;
        // XLookupChars returns text with no keysym, so only text is delivered.
        if (status == XLookupChars)
            symbol = NoSymbol;
    } else {
        char latin1[8] = {};
        length = XLookupString(&key, latin1, sizeof(latin1), &symbol, nullptr);
        // Latin-1 is the first block of Unicode: only plain ASCII is taken without an input method.
        text.assign(latin1, size_t(length > 0 ? length : 0));
        if (length == 1 && static_cast<unsigned char>(latin1[0]) >= 0x80)
            length = 0;
    }
    const intptr_t modifiers = ModifiersOf(key.state);
    const uint32_t code = KeyCodeOf(symbol);
    if (code != 0)
        DeliverKey(window, code, modifiers, down);
    // Typed text goes as characters unless a shortcut modifier turned the key into a command;
    // DeliverText refuses control characters, which the key codes carry.
    if (down && length > 0 && !(modifiers & (kKeyControl | kKeyAlt)))
        DeliverText(window, std::string_view(text.data(), size_t(length)));
}

}  // namespace

void HandleX11Event(CX11Display::State& state, XEvent& event) {
    const WindowHandle window = state.FromNative(event.xany.window);
    const int32_t s = state.scale;
    switch (event.type) {
        case Expose:
            if (window != kNoWindow) {
                // The X server lost those pixels: show them again from the surface.
                const int32_t left = Unscaled(event.xexpose.x, s);
                const int32_t top = Unscaled(event.xexpose.y, s);
                // left is floored, and the width is rounded up plus one more unit, because an
                // expose that starts partway through an unscaled unit can spill into the next one.
                // Example with s 2, x 3 and width 2: left is 1 and right is 1 + 1 + 1 = 3,
                // covering units 1 and 2.
                const RegionRect lost{left, top, left + (event.xexpose.width + s - 1) / s + 1,
                                      top + (event.xexpose.height + s - 1) / s + 1};
                InvalidateRect(window, &lost);
            }
            break;
        case ButtonPress:
            // The root position is recorded before the filters below, so it is kept even for
            // presses that are ignored.
            state.lastRootX = event.xbutton.x_root;
            state.lastRootY = event.xbutton.y_root;
            // Presses during a drag are swallowed so the page sees no clicks until the drag ends.
            if (window == kNoWindow || state.dragWindow != kNoWindow)
                break;
            // Buttons 4 and 5 are the wheel: up is +120 and down is -120, with no release sent.
            // Only buttons 1 and 3 are passed on as clicks.
            if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                DeliverMouseWheel(window, event.xbutton.button == Button4 ? 120 : -120,
                                  Unscaled(event.xbutton.x, s), Unscaled(event.xbutton.y, s));
                break;
            }
            if (event.xbutton.button == Button1 || event.xbutton.button == Button3) {
                // The server's time of the press, so that a late pump cannot join two slow clicks.
                DeliverMouseButton(
                    window,
                    event.xbutton.button == Button1 ? MouseButton::kLeft : MouseButton::kRight,
                    true, Unscaled(event.xbutton.x, s), Unscaled(event.xbutton.y, s),
                    int64_t(event.xbutton.time));
            }
            break;
        case ButtonRelease:
            // Every release is swallowed during a drag. Only button 1 ends it, after a last move
            // to the release point.
            if (state.dragWindow != kNoWindow) {
                if (event.xbutton.button == Button1) {
                    FollowDrag(state, event.xbutton.x_root, event.xbutton.y_root);
                    EndDrag(state);
                }
                break;
            }
            if (window != kNoWindow &&
                (event.xbutton.button == Button1 || event.xbutton.button == Button3)) {
                DeliverMouseButton(
                    window,
                    event.xbutton.button == Button1 ? MouseButton::kLeft : MouseButton::kRight,
                    false, Unscaled(event.xbutton.x, s), Unscaled(event.xbutton.y, s));
            }
            break;
        case MotionNotify:
            // The drag follows root coordinates because the window itself moves under the pointer.
            if (state.dragWindow != kNoWindow) {
                FollowDrag(state, event.xmotion.x_root, event.xmotion.y_root);
                break;
            }
            if (window != kNoWindow)
                DeliverMouseMove(window, Unscaled(event.xmotion.x, s),
                                 Unscaled(event.xmotion.y, s));
            break;
        case LeaveNotify:
            // Crossings caused by grabs are not NotifyNormal, so starting or ending a drag does
            // not report that the mouse left.
            if (window != kNoWindow && state.dragWindow == kNoWindow &&
                event.xcrossing.mode == NotifyNormal)
                DeliverMouseLeave(window);
            break;
        case KeyPress:
        case KeyRelease:
            if (window != kNoWindow)
                HandleKey(state, window, event.xkey, event.type == KeyPress);
            break;
        case FocusIn:
            if (X11Native* native = state.Find(window); native && native->inputContext)
                XSetICFocus(native->inputContext);
            break;
        case FocusOut:
            if (X11Native* native = state.Find(window); native && native->inputContext)
                XUnsetICFocus(native->inputContext);
            break;
        case ClientMessage:
            // The window manager's close button becomes a posted WM_CLOSE, so the page decides
            // through its usual close handling.
            if (window != kNoWindow && Atom(event.xclient.message_type) == state.wmProtocols &&
                Atom(event.xclient.data.l[0]) == state.wmDeleteWindow)
                PostMessage(window, WM_CLOSE, 0, 0);
            break;
        case DestroyNotify:
            // Another client destroyed a window of ours (our own are forgotten before they go):
            // its page goes with it, so that the program does not run on without a window. A
            // forged notice is not believed.
            if (const WindowHandle gone = state.FromNative(event.xdestroywindow.window);
                gone != kNoWindow && !event.xany.send_event) {
                ForgetNativeWindow(state, gone, false);
                DestroyWindow(gone);
            }
            break;
        case SelectionRequest:
            AnswerSelectionRequest(state, event.xselectionrequest);
            break;
        case SelectionClear:
            // Another client took the clipboard, so the owner flag and the stored text are
            // dropped. Other selections are left as they are.
            if (event.xselectionclear.selection == state.clipboard) {
                state.clipboardOwner = false;
                state.clipboardText.clear();
            }
            break;
        default:
            break;
    }
}

}  // namespace plat
