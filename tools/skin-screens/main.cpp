// Shows every page of the launcher's theme in a real X window and saves what the X server shows
// of each as OUT_FOLDER/page_NN.png.
// Usage: skin-screens ARCHIVE_FOLDER OUT_FOLDER   (the archive folder is build/resources/archive)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gfx/png_writer.h"
#include "platform/files/replace_file.h"
#include "tools/skin-screens/theme_window.h"
#include "window_system/x11/x11_display.h"

namespace {

// Long enough for the X server to map, shape and draw the page.
constexpr auto kSettleTime = std::chrono::milliseconds(250);

void Settle(plat::CX11Display& display) {
    const auto until = std::chrono::steady_clock::now() + kSettleTime;
    while (std::chrono::steady_clock::now() < until)
        (void)display.Pump(20);
}

// The output folder may be one others can write to: a link planted under a page's name is
// replaced, never written through.
bool SavePng(const std::filesystem::path& file, const CBitmap& bitmap, std::string* error) {
    const std::vector<uint8_t> png = EncodePng(bitmap);
    if (png.empty()) {
        *error = "the page could not be encoded";
        return false;
    }
    return plat::ReplaceFileAtomically(file, png.data(), png.size(), *error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skin-screens ARCHIVE_FOLDER OUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "skin-screens: cannot make %s: %s\n", argv[2], ec.message().c_str());
        return 1;
    }
    std::string error;
    auto display = plat::CX11Display::Open(&error);
    if (!display) {
        std::fprintf(stderr, "skin-screens: %s\n", error.c_str());
        return 1;
    }
    CThemeWindow window;
    if (!window.Create(argv[1], nullptr, &error)) {
        std::fprintf(stderr, "skin-screens: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    for (int32_t id : window.PageIds()) {
        char name[32];
        std::snprintf(name, sizeof name, "page_%02d.png", int(id));
        BitmapPtr shot;
        if (window.Show(id)) {
            Settle(*display);
            shot = display->Capture(window.Dialog().Window());
        }
        if (!shot) {
            std::fprintf(stderr, "skin-screens: page %d was not captured\n", int(id));
            ++failures;
            continue;
        }
        if (!SavePng(out / name, *shot, &error)) {
            std::fprintf(stderr, "skin-screens: %s: %s\n", (out / name).c_str(), error.c_str());
            ++failures;
            continue;
        }
        std::printf("%s\n", (out / name).c_str());
    }
    return failures == 0 ? 0 : 1;
}
