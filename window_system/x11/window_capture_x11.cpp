/*
 * Reads back the pixels the X server shows for a viewable window, given its X id, over a
 * connection opened and closed within the call, and turns them into an opaque bitmap of the
 * window's size.
 */
#include "window_system/x11/window_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "window_system/x11/x11_connect.h"

namespace plat {

namespace {

// A window that is gone answers with an X error; that must not end the tool.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

BitmapPtr CaptureDesktopWindow(unsigned long xid, std::string* error) {
    bool timedOut = false;
    Display* display = ConnectWithin(nullptr, std::chrono::seconds(10), &timedOut);
    if (!display) {
        *error = timedOut ? "the X server did not answer" : "no X display";
        return nullptr;
    }
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    BitmapPtr bitmap;
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (!XGetWindowAttributes(display, xid, &attributes) || attributes.map_state != IsViewable) {
        *error = "no such window on the display, or it is not shown";
    } else if (!(image = XGetImage(display, xid, 0, 0, unsigned(attributes.width),
                                   unsigned(attributes.height), AllPlanes, ZPixmap))) {
        *error = "the window's image could not be read";
    } else {
        bitmap = CBitmap::Create(attributes.width, attributes.height);
        for (int32_t y = 0; bitmap && y < bitmap->Height(); ++y) {
            for (int32_t x = 0; x < bitmap->Width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* p = bitmap->Pixel(x, y);
                // The low three bytes of each X pixel go to bytes 0 to 2 in order and alpha is set
                // to 255, so the picture is fully opaque.
                p[0] = uint8_t(pixel);
                p[1] = uint8_t(pixel >> 8);
                p[2] = uint8_t(pixel >> 16);
                p[3] = 255;
            }
        }
        XDestroyImage(image);
        if (!bitmap)
            *error = "no memory for the picture";
    }
    // Waits for the server so that any error of the requests above reaches the ignoring handler,
    // not the one restored next.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return bitmap;
}

}  // namespace plat
