// Repainting an 800 x 600 page of 30 controls through the window tree and the offscreen backend
// (which presents as the X11 backend will): the whole page against what a hover or a progress
// step invalidates. One iteration is one invalidation and one repaint.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "gfx/painter.h"
#include "platform/ipc/runtime_folder.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/window_tree.h"

namespace {

// Thirty controls fill six rows of five.
constexpr int32_t kControls = 30;

// The first three rows and columns get alpha 120 and the rest is opaque, so blending has partly
// transparent pixels to work on. Every colour channel is scaled by alpha/255, which makes the
// pixels premultiplied. The seed varies the first and third channels, so the background and the
// button differ.
BitmapPtr Gradient(int32_t width, int32_t height, uint32_t seed) {
    BitmapPtr bitmap = CBitmap::Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t a = (x < 3 || y < 3) ? 120 : 255;
            uint8_t* p = bitmap->Pixel(x, y);
            p[0] = uint8_t((uint32_t(x) ^ seed) * a / 255);
            p[1] = uint8_t(uint32_t(y * 3) * a / 255);
            p[2] = uint8_t((seed * 37 & 0xFF) * a / 255);
            p[3] = uint8_t(a);
        }
    return bitmap;
}

// Window handles are reserved in a runtime folder; the benchmark keeps it private.
struct PrivateRuntimeFolder {
    // The random suffix keeps separate runs from sharing one folder. owner_all gives the owner
    // full access and everyone else none.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("bench_window_repaint_" + std::to_string(std::random_device{}()));
    PrivateRuntimeFolder() {
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        // This runs before any window exists, because Page constructs this member first.
        plat::SetRuntimeFolder(path);
    }
    ~PrivateRuntimeFolder() {
        // The runtime folder setting is cleared before the directory is deleted.
        plat::SetRuntimeFolder({});
        std::filesystem::remove_all(path);
    }
};

// Member order matters here. The folder is built first and destroyed last, so it outlives the
// backend and every window. The two bitmaps are created before the constructor body installs the
// paint handlers that capture this.
struct Page {
    PrivateRuntimeFolder folder;
    plat::COffscreenBackend backend;
    BitmapPtr background = Gradient(800, 600, 7);
    BitmapPtr button = Gradient(120, 40, 3);
    plat::WindowHandle top = plat::kNoWindow;
    std::vector<plat::WindowHandle> controls;

    Page() {
        plat::WindowOptions options;
        options.topLevel = false;
        const auto proc = [](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return plat::DefWindowProc(w, m, wp, lp);
        };
        top = backend.CreateTopLevel(options, proc, {0, 0, 800, 600});
        plat::SetWindowPaintHandler(top, [this](gfx::CPainter& painter) {
            (void)painter.Copy(background->Bounds(), *background, background->Bounds());
        });
        for (int32_t i = 0; i < kControls; ++i) {
            plat::ChildWindowOptions child;
            child.id = i + 1;
            // Read as left, top, right, bottom, each control is 120 x 40, the size of button, at a
            // 150 by 90 pitch. For example, control 12 is in column 2 of row 2 and spans {320,
            // 200, 440, 240}.
            child.rect = {20 + (i % 5) * 150, 20 + (i / 5) * 90, 140 + (i % 5) * 150,
                          60 + (i / 5) * 90};
            const plat::WindowHandle handle = plat::CreateChildWindow(top, child, proc);
            plat::SetWindowPaintHandler(
                handle, [this](gfx::CPainter& painter) { (void)painter.BlendAt(0, 0, *button); });
            controls.push_back(handle);
        }
        // One full paint here means every timed iteration starts from an already painted page.
        backend.Update(top);
    }
    // Only the top window is destroyed explicitly, before the backend and folder members go.
    ~Page() { plat::DestroyWindow(top); }
};

void RepaintWholePage(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        // A null rectangle invalidates the whole top window, so every control under it is painted
        // again as well.
        plat::InvalidateRect(page.top, nullptr);
        benchmark::DoNotOptimize(page.backend.Update(page.top));
    }
}
BENCHMARK(RepaintWholePage)->Unit(benchmark::kMicrosecond);

void RepaintOneControl(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        // Control 12 sits inside the page, away from the edges, so only its own area needs
        // repainting.
        plat::InvalidateRect(page.controls[12], nullptr);
        benchmark::DoNotOptimize(page.backend.Update(page.top));
    }
}
BENCHMARK(RepaintOneControl)->Unit(benchmark::kMicrosecond);

// A progress bar growing by one step: a 4 x 40 strip of one control.
void RepaintProgressStep(benchmark::State& state) {
    Page page;
    // In the control's own coordinates, this covers x 60 to 64 across the full 40-pixel height.
    const RegionRect strip{60, 0, 64, 40};
    for (auto _ : state) {
        plat::InvalidateRect(page.controls[12], &strip);
        benchmark::DoNotOptimize(page.backend.Update(page.top));
    }
}
BENCHMARK(RepaintProgressStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
