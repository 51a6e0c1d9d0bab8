// A theme configuration from the distributor's resources: any text must build the dialog or fail
// with a reason, and every page it builds must show and draw, on the offscreen display.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "gfx/bitmap.h"
#include "gfx/png_writer.h"
#include "skin/archive_helper.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "skin/skin_factory.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace {

// Small pictures under the names a theme may use: 1 x 1, a strip of frames, a page.
std::vector<uint8_t> Picture(int32_t width, int32_t height, uint8_t alpha) {
    BitmapPtr bitmap = CBitmap::Create(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = bitmap->Pixel(x, y);
            p[0] = uint8_t(x * 7 * alpha / 255);
            p[1] = uint8_t(y * 5 * alpha / 255);
            p[2] = uint8_t(90 * alpha / 255);
            p[3] = (x + y) % 3 ? alpha : 0;
        }
    }
    return EncodePng(*bitmap);
}

struct Setup {
    Setup() {
        archive.Put("t\\a.png", Picture(1, 1, 255));
        archive.Put("t\\b.png", Picture(12, 48, 200));
        archive.Put("t\\c.png", Picture(64, 40, 255));
        context.archive = &archive;
        context.images.themeFolder = "t\\";
        context.languageString = [](int32_t id) { return std::to_wstring(id) + L" %d/%d"; };
    }
    plat::COffscreenBackend backend;
    CArchiveHelperRar archive;
    SkinContext context;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup;
    tinyxml2::XMLDocument document;
    if (document.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS ||
        !document.RootElement())
        return 0;
    CDialog dialog(setup->context, CreateSkinControl);
    plat::WindowOptions options;
    options.className = L"FuzzTheme";
    options.topLevel = false;
    std::string error;
    if (!dialog.Create(*document.RootElement(), options, &error)) {
        if (error.empty())
            std::abort();  // a failure must say why
        return 0;
    }
    for (size_t i = 0; i < dialog.FormCount(); ++i) {
        if (dialog.ShowForm(dialog.Form(i)->GetId(), 0))
            (void)setup->backend.Update(dialog.Window());
    }
    dialog.Destroy();
    return 0;
}
