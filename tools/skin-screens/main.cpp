// Shows every page of the launcher's theme in a real X window and saves what the X server shows
// of each as OUT_FOLDER/page_NN.png. A page with size variants is saved once per variant
// (page_NN_sizeK.png), and the pages whose controls the wizard shows and hides are saved again
// in those states: the message box with each button matrix, its input line and its link, and the
// single-page installer with its settings unfolded and while it updates.
// Usage: skin-screens [--theme NAME] ARCHIVE_FOLDER OUT_FOLDER
//   (the archive folder is build/resources/archive; NAME picks a theme of its config.xml, by
//   default the first)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/png_writer.h"
#include "platform/files/replace_file.h"
#include "skin/control_ids.h"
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

// A page in a state the wizard puts it in: controls shown and hidden beyond the theme's own
// flags, at a size variant.
struct Scene {
    const char* name;
    int32_t page;
    int32_t sizeIndex;
    std::vector<const char*> show;
    std::vector<const char*> hide;
};

std::vector<Scene> MessageScenes(bool singlePage) {
    const int32_t page = singlePage ? 1 : 5;
    return {
        {"yes_no_link", page, 0, {"mbox_yes", "mbox_no", "mbox_link"}, {"mbox_ok"}},
        {"retry_cancel_error",
         page,
         0,
         {"mbox_retry", "mbox_cancel", "mblistbox_error", "mblistbox_sprite_error"},
         {"mbox_ok", "mblistbox"}},
        {"ok_input", page, 0, {"mbox_ok", "mbox_text_edit_caption", "mbox_edit"}, {}},
    };
}

const std::vector<Scene> kSinglePageScenes = {
    // The settings of ShowDetails.
    {"details",
     4,
     3,
     {"single_install_checkbox_icon_desktop", "single_install_checkbox_icon_startmenu",
      "single_install_checkbox_icon_programs", "single_install_text_create_shortcuts",
      "single_install_text_client_parametrs", "single_install_checkbox_guest",
      "single_install_button_guest", "single_install_sprite_hide"},
     {}},
    // An update: the install controls hidden, the busy bar and the update's cancel shown.
    {"update",
     4,
     1,
     {"single_install_spriterange_wait", "single_install_button_cancel_update"},
     {"single_install_button_browse", "single_install_button_terms",
      "single_install_checkbox_terms", "single_install_checkbox_details",
      "single_install_button_cancel", "single_install_button_install",
      "single_install_text_folder"}},
};

}  // namespace

int main(int argc, char** argv) {
    std::string themeName;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--theme") == 0 && i + 1 < argc)
            themeName = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: skin-screens [--theme NAME] ARCHIVE_FOLDER OUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = args[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "skin-screens: cannot make %s: %s\n", args[1], ec.message().c_str());
        return 1;
    }
    std::string error;
    auto display = plat::CX11Display::Open(&error);
    if (!display) {
        std::fprintf(stderr, "skin-screens: %s\n", error.c_str());
        return 1;
    }
    CThemeWindow window;
    if (!window.Create(args[0], nullptr, &error, themeName)) {
        std::fprintf(stderr, "skin-screens: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    auto shoot = [&](int32_t id, int32_t sizeIndex, const std::string& file) {
        BitmapPtr shot;
        if (window.Show(id, sizeIndex)) {
            Settle(*display);
            shot = display->Capture(window.Dialog().Window());
        }
        if (!shot) {
            std::fprintf(stderr, "skin-screens: %s was not captured\n", file.c_str());
            ++failures;
            return;
        }
        if (!SavePng(out / file, *shot, &error)) {
            std::fprintf(stderr, "skin-screens: %s: %s\n", (out / file).c_str(), error.c_str());
            ++failures;
            return;
        }
        std::printf("%s\n", (out / file).c_str());
    };
    for (int32_t id : window.PageIds()) {
        char name[48];
        std::snprintf(name, sizeof name, "page_%02d.png", int(id));
        shoot(id, 0, name);
        const size_t variants = window.SizeVariantCount(id);
        for (size_t size = 1; size < variants; ++size) {
            std::snprintf(name, sizeof name, "page_%02d_size%zu.png", int(id), size);
            shoot(id, int32_t(size), name);
        }
    }
    std::vector<Scene> scenes = MessageScenes(window.SinglePage());
    if (window.SinglePage())
        scenes.insert(scenes.end(), kSinglePageScenes.begin(), kSinglePageScenes.end());
    for (const Scene& scene : scenes) {
        std::vector<std::pair<ISkinable*, bool>> changed;
        auto set = [&](const char* control, bool visible) {
            if (ISkinable* object = window.Dialog().FindControl(ControlIdFromName(control))) {
                changed.emplace_back(object, object->IsVisible());
                object->SetVisible(visible);
            }
        };
        for (const char* control : scene.hide)
            set(control, false);
        for (const char* control : scene.show)
            set(control, true);
        char name[64];
        std::snprintf(name, sizeof name, "page_%02d_%s.png", int(scene.page), scene.name);
        shoot(scene.page, scene.sizeIndex, name);
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            it->first->SetVisible(it->second);
    }
    return failures == 0 ? 0 : 1;
}
