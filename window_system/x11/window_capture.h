#pragma once
// What the X server shows of any top-level window of the desktop (not only this process's), for
// tools that take pictures of a running program.
#include <string>

#include "gfx/bitmap.h"

namespace plat {

// The window's pixels read back from the display named by DISPLAY (opaque, its full rectangle);
// null with the reason in *error when there is no display, no such window or no image.
BitmapPtr CaptureDesktopWindow(unsigned long xid, std::string* error);

}  // namespace plat
