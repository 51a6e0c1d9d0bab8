#pragma once
// A dialog window on the offscreen backend with a theme archive built in memory, for the tests
// of skin controls: images are solid blocks stacked into textures, elements are parsed from XML
// text, and the dialog records the commands its controls send it.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "skin/archive_helper.h"
#include "skin/skin_context.h"
#include "tests/skin/test_png_writer.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/window_tree.h"

namespace skintest {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a)
               << ")";
}

// A solid image of one colour.
inline std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, Rgba color) {
    pngtest::PngShape shape;
    shape.width = width;
    shape.height = height;
    for (uint32_t i = 0; i < width * height; ++i)
        shape.rows.insert(shape.rows.end(), {color.r, color.g, color.b, color.a});
    return pngtest::Encode(shape);
}

struct Block {
    uint32_t width = 1;
    uint32_t height = 1;
    Rgba color;
};

// Blocks stacked top to bottom, each apart from the next by a row of the background (which also
// surrounds them): a texture whose frames are the blocks, in order.
inline std::vector<uint8_t> StackedTexture(const std::vector<Block>& blocks, Rgba background) {
    uint32_t width = 0;
    uint32_t height = 1;
    for (const Block& block : blocks) {
        width = std::max(width, block.width);
        height += block.height + 1;
    }
    width += 2;
    std::vector<Rgba> pixels(size_t(width) * height, background);
    uint32_t top = 1;
    for (const Block& block : blocks) {
        for (uint32_t y = 0; y < block.height; ++y) {
            for (uint32_t x = 0; x < block.width; ++x)
                pixels[size_t(top + y) * width + 1 + x] = block.color;
        }
        top += block.height + 1;
    }
    pngtest::PngShape shape;
    shape.width = width;
    shape.height = height;
    for (const Rgba& c : pixels)
        shape.rows.insert(shape.rows.end(), {c.r, c.g, c.b, c.a});
    return pngtest::Encode(shape);
}

constexpr Rgba kWhite{255, 255, 255, 255};

inline Rgba FramePixel(const CBitmap* frame, int32_t x, int32_t y) {
    if (!frame || x < 0 || y < 0 || x >= frame->Width() || y >= frame->Height())
        return {0, 0, 0, 0};
    const uint8_t* p = frame->Pixel(x, y);
    return {p[2], p[1], p[0], p[3]};
}

class SkinControlTest : public testing::Test {
protected:
    static constexpr RegionRect kDialogBounds{100, 100, 400, 350};

    SkinControlTest() {
        context.images = {"theme\\", ""};
        context.archive = &archive;
        plat::WindowOptions options;
        options.className = L"SkinTestDialog";
        options.topLevel = false;
        dialog = backend.CreateTopLevel(
            options,
            [this](plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                   intptr_t lParam) -> intptr_t {
                if (message == plat::WM_COMMAND)
                    commands.push_back({window, message, wParam, lParam});
                return plat::DefWindowProc(window, message, wParam, lParam);
            },
            kDialogBounds);
        plat::SetWindowPaintHandler(dialog, [](gfx::CPainter& painter) {
            painter.Fill(painter.ClipBounds(), {255, 255, 255, 255});
        });
        plat::ShowWindow(dialog, true);
    }

    void Put(const std::string& name, std::vector<uint8_t> png) {
        archive.Put("theme\\" + name, std::move(png));
    }

    // The root element of an XML text; the document lives as long as the test.
    const tinyxml2::XMLElement& Parse(const std::string& xml) {
        tinyxml2::XMLDocument& document = documents_.emplace_back();
        EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        return *document.RootElement();
    }

    // The window's composed pixel (straight colour for opaque pixels).
    Rgba PixelAt(plat::WindowHandle window, int32_t x, int32_t y) {
        (void)backend.Update(window);
        return FramePixel(backend.Frame(window), x, y);
    }

    // Whether any pixel of a rectangle of the window differs from `color`.
    bool AnyPixelOtherThan(plat::WindowHandle window, const RegionRect& area, Rgba color) {
        (void)backend.Update(window);
        const CBitmap* frame = backend.Frame(window);
        for (int32_t y = area.top; y < area.bottom; ++y) {
            for (int32_t x = area.left; x < area.right; ++x) {
                if (!(FramePixel(frame, x, y) == color))
                    return true;
            }
        }
        return false;
    }

    // Whether a rectangle of the window holds a pixel whose channel `channel` (0 red, 1 green,
    // 2 blue) exceeds both others by more than `margin`: ink of a saturated text colour.
    bool HasInkOf(plat::WindowHandle window, const RegionRect& area, int channel, int margin = 60) {
        (void)backend.Update(window);
        const CBitmap* frame = backend.Frame(window);
        for (int32_t y = area.top; y < area.bottom; ++y) {
            for (int32_t x = area.left; x < area.right; ++x) {
                const Rgba c = FramePixel(frame, x, y);
                const int v[3] = {c.r, c.g, c.b};
                if (v[channel] - v[(channel + 1) % 3] > margin &&
                    v[channel] - v[(channel + 2) % 3] > margin)
                    return true;
            }
        }
        return false;
    }

    // Commands the dialog received with this notification code.
    int CommandsWithCode(uint16_t code) const {
        int count = 0;
        for (const plat::Message& m : commands)
            count += ((m.wParam >> 16) & 0xFFFF) == code ? 1 : 0;
        return count;
    }

    void Dispatch() { ASSERT_TRUE(backend.DispatchWaiting()); }

    plat::COffscreenBackend backend;
    CArchiveHelperRar archive;
    SkinContext context;
    plat::WindowHandle dialog = plat::kNoWindow;
    std::vector<plat::Message> commands;

private:
    std::list<tinyxml2::XMLDocument> documents_;
};

}  // namespace skintest
