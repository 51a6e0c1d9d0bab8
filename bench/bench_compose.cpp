// Composing one 800 x 600 wizard page as a redraw does: the background, 30 controls' images
// blended and stretched (nearest or bilinear, some at half opacity, some nine-sliced) and their
// labels, each through the painter with the control's translation and clip. One iteration is one
// frame; the text-only and images-only figures show where the time goes.
#include <benchmark/benchmark.h>

#include <string>

#include "gfx/painter.h"

namespace {

constexpr int32_t kPageWidth = 800;
constexpr int32_t kPageHeight = 600;
constexpr int kControls = 30;

// A premultiplied gradient with a soft alpha edge, like a button image.
BitmapPtr Gradient(int32_t width, int32_t height, uint32_t seed) {
    BitmapPtr bitmap = CBitmap::Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
            const uint32_t a = edge >= 4 ? 255 : uint32_t(edge * 60);
            uint8_t* p = bitmap->Pixel(x, y);
            p[0] = uint8_t(((uint32_t(x) * 255 / uint32_t(width)) ^ seed) * a / 255);
            p[1] = uint8_t((uint32_t(y) * 255 / uint32_t(height)) * a / 255);
            p[2] = uint8_t(((seed * 37) & 0xFF) * a / 255);
            p[3] = uint8_t(a);
        }
    return bitmap;
}

struct Page {
    BitmapPtr target = CBitmap::Create(kPageWidth, kPageHeight);
    BitmapPtr background = Gradient(kPageWidth, kPageHeight, 7);
    std::vector<BitmapPtr> images;
    gfx::FontPtr font = gfx::CFont::Create({"DejaVu Sans", -13, 400, false, false});
    gfx::FontPtr bold = gfx::CFont::Create({"DejaVu Sans", -15, 700, false, false});

    Page() {
        for (int i = 0; i < kControls; ++i)
            images.push_back(Gradient(40 + (i % 5) * 23, 20 + (i % 3) * 11, uint32_t(i)));
    }

    // False when an image could not be drawn.
    bool Compose(gfx::Filter filter, bool drawImages, bool drawText) {
        gfx::CPainter painter(*target);
        bool drawn = painter.Copy(target->Bounds(), *background, background->Bounds());
        for (int i = 0; i < kControls; ++i) {
            const RegionRect rect{20 + (i % 5) * 155, 20 + (i / 5) * 95, 20 + (i % 5) * 155 + 140,
                                  20 + (i / 5) * 95 + 70};
            gfx::CPainterStateSaver saver(painter);
            painter.Translate(rect.left, rect.top);
            painter.ClipTo(RegionRect{0, 0, rect.Width(), rect.Height()});
            const RegionRect local{0, 0, rect.Width(), rect.Height()};
            const CBitmap& image = *images[size_t(i)];
            const gfx::BlendOptions options{uint8_t(i % 4 == 0 ? 128 : 255), true, filter};
            if (drawImages) {
                if (i % 3 == 0)
                    drawn = painter.BlendNineSlice(local, image, image.Bounds(), {6, 6, 6, 6},
                                                   options) &&
                            drawn;
                else
                    drawn = painter.Blend(local, image, image.Bounds(), options) && drawn;
            }
            if (drawText && font && bold)
                painter.DrawText(i % 2 ? *font : *bold, L"Install " + std::to_wstring(i), local,
                                 {255, 255, 255, 255},
                                 {gfx::HAlign::kCenter, gfx::VAlign::kMiddle, true, true});
        }
        return drawn;
    }
};

Page& SharedPage() {
    static Page page;
    return page;
}

void BM_ComposePage(benchmark::State& state) {
    Page& page = SharedPage();
    const auto filter = state.range(0) ? gfx::Filter::kBilinear : gfx::Filter::kNearest;
    for (auto _ : state) {
        if (!page.Compose(filter, true, true)) {
            state.SkipWithError("a draw failed");
            break;
        }
        benchmark::DoNotOptimize(page.target->Row(0));
    }
    state.SetLabel(state.range(0) ? "bilinear" : "nearest");
}

void BM_ComposeImagesOnly(benchmark::State& state) {
    Page& page = SharedPage();
    for (auto _ : state) {
        if (!page.Compose(gfx::Filter::kNearest, true, false)) {
            state.SkipWithError("a draw failed");
            break;
        }
        benchmark::DoNotOptimize(page.target->Row(0));
    }
}

void BM_ComposeTextOnly(benchmark::State& state) {
    Page& page = SharedPage();
    for (auto _ : state) {
        if (!page.Compose(gfx::Filter::kNearest, false, true)) {
            state.SkipWithError("a draw failed");
            break;
        }
        benchmark::DoNotOptimize(page.target->Row(0));
    }
}

}  // namespace

BENCHMARK(BM_ComposePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeImagesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeTextOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
