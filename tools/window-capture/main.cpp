// Saves what the X display shows of a window as a PNG file (the launcher's pages for the README).
// Usage: window-capture WINDOW_ID OUT.png   (the id as xdotool prints it, decimal or 0x hex)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/png_writer.h"
#include "platform/files/replace_file.h"
#include "window_system/x11/window_capture.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-capture WINDOW_ID OUT.png\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long xid = std::strtoul(argv[1], &end, 0);
    if (!end || *end != '\0' || xid == 0) {
        std::fprintf(stderr, "window-capture: %s is not a window id\n", argv[1]);
        return 2;
    }
    std::string error;
    const BitmapPtr picture = plat::CaptureDesktopWindow(xid, &error);
    if (!picture) {
        std::fprintf(stderr, "window-capture: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> png = EncodePng(*picture);
    // The output folder may be one others can write to: a link there is replaced, never followed.
    if (png.empty() || !plat::ReplaceFileAtomically(argv[2], png.data(), png.size(), error)) {
        std::fprintf(stderr, "window-capture: %s: %s\n", argv[2],
                     png.empty() ? "the picture could not be encoded" : error.c_str());
        return 1;
    }
    return 0;
}
