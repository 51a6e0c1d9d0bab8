/*
 * Serves and fetches the CLIPBOARD selection for the X11 display. SetClipboardText claims
 * ownership with a window of ours, and AnswerSelectionRequest, called from event handling, hands
 * the stored text to requestors as TARGETS, UTF8_STRING or STRING. ClipboardText returns our own
 * text while we own the clipboard; otherwise it asks the owner for UTF-8 and waits briefly for the
 * answer in a property of ours. Without any window of ours nothing can be owned or received.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

#include "platform/text/text.h"
#include "window_system/x11/x11_display_state.h"

namespace plat {

namespace {

// How long a paste waits for the clipboard's owner to answer.
constexpr auto kClipboardWait = std::chrono::milliseconds(500);
// A paste larger than this is not taken (an edit line holds far less).
constexpr long kMaxClipboardBytes = 1 << 20;

// A window of ours that can own the selection and receive its answers.
Window SelectionWindow(CX11Display::State& state) {
    // The window with the lowest handle in the map is used; 0 when there is none, which callers
    // take as no clipboard.
    return state.windows.empty() ? 0 : state.windows.begin()->second.xid;
}

// STRING is Latin-1 by the X conventions, whatever the locale; what Latin-1 cannot hold shows as
// a question mark.
std::string ToLatin1(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text)
        bytes.push_back(uint32_t(c) <= 0xFF ? char(c) : '?');
    return bytes;
}

std::wstring FromLatin1(const unsigned char* bytes, size_t count) {
    // Each byte widens to the code point of the same value, which is how Latin-1 maps onto
    // Unicode.
    return std::wstring(bytes, bytes + count);
}

}  // namespace

void AnswerSelectionRequest(CX11Display::State& state, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None in the reply tells the requestor the conversion was refused; it stays so for another
    // selection, when we do not own the clipboard, or for a target we do not offer.
    reply.property = None;
    // A request without a property is answered in a property named after the target.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.selection == state.clipboard && state.clipboardOwner) {
        if (request.target == state.targets) {
            Atom offered[] = {state.targets, state.utf8String, XA_STRING};
            XChangeProperty(state.display, request.requestor, property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(offered), 3);
            reply.property = property;
        } else if (request.target == state.utf8String || request.target == XA_STRING) {
            const std::string text = request.target == XA_STRING ? ToLatin1(state.clipboardText)
                                                                 : ToUtf8(state.clipboardText);
            XChangeProperty(state.display, request.requestor, property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                            int(text.size()));
            reply.property = property;
        }
    }
    XSendEvent(state.display, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&reply));
    XFlush(state.display);
}

void CX11Display::SetClipboardText(const std::wstring& text) {
    State& state = *state_;
    const Window owner = SelectionWindow(state);
    state.clipboardText = text;
    // Ownership is cleared before the claim, so a failed claim keeps the text stored but not
    // offered; the text is kept even when there is no window.
    state.clipboardOwner = false;
    if (!owner)
        return;
    XSetSelectionOwner(state.display, state.clipboard, owner, CurrentTime);
    // The claim counts only if the server now names our window as the owner.
    state.clipboardOwner = XGetSelectionOwner(state.display, state.clipboard) == owner;
    XFlush(state.display);
}

std::wstring CX11Display::ClipboardText() {
    State& state = *state_;
    if (state.clipboardOwner)
        return state.clipboardText;
    const Window requestor = SelectionWindow(state);
    if (!requestor || XGetSelectionOwner(state.display, state.clipboard) == None)
        return {};
    // Clears what an earlier transfer left, so only the new answer is read.
    XDeleteProperty(state.display, requestor, state.transfer);
    XConvertSelection(state.display, state.clipboard, state.utf8String, state.transfer, requestor,
                      CurrentTime);
    XFlush(state.display);
    const auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(state.display, requestor, SelectionNotify, &event)) {
            if (event.xselection.property == None)
                return {};
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Gives up at the deadline or on a lost connection; `left` counts the whole milliseconds
        // that remain.
        if (left.count() <= 0 || state.connectionLost)
            return {};
        pollfd fd{ConnectionNumber(state.display), POLLIN, 0};
        (void)poll(&fd, 1, int(left.count()));
        // Reads what arrived without taking it from the queue.
        XEventsQueued(state.display, QueuedAfterReading);
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::wstring text;
    // The length is in 32-bit units, hence the divide by 4: at most kMaxClipboardBytes are read
    // and the property is deleted; a larger text leaves `after` nonzero and is refused.
    if (XGetWindowProperty(state.display, requestor, state.transfer, 0, kMaxClipboardBytes / 4,
                           True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8 && after == 0) {
        if (type == state.utf8String)
            text = FromUtf8(std::string(reinterpret_cast<const char*>(data), count));
        else if (type == XA_STRING)
            text = FromLatin1(data, count);
    }
    if (data)
        XFree(data);
    return text;
}

}  // namespace plat
