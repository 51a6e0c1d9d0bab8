#pragma once
// A page on the offscreen backend for button tests: theme images made in the test go into a small
// in-memory archive, controls load from XML text and live as children of the page, and the
// composed pixels and the page's messages can be read back.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/png_writer.h"
#include "skin/archive_helper.h"
#include "skin/button_common.h"
#include "skin/skin_factory.h"
#include "tests/gfx/pixel_fixtures.h"
#include "tests/support/offscreen_page.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"

namespace buttontest {

using gfxtest::Pixel;

inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The colour of a theme "r,g,b" value as an opaque composed pixel.
inline Pixel Opaque(uint8_t r, uint8_t g, uint8_t b) {
    return {b, g, r, 255};
}

inline BitmapPtr SolidFrame(int32_t width, int32_t height, Pixel pixel) {
    return gfxtest::Solid(width, height, pixel);
}

// Copies `frame` into `canvas` with its top-left at (x, y).
inline void Place(CBitmap& canvas, const CBitmap& frame, int32_t x, int32_t y) {
    for (int32_t row = 0; row < frame.Height(); ++row)
        for (int32_t col = 0; col < frame.Width(); ++col)
            for (int c = 0; c < 4; ++c)
                canvas.Pixel(x + col, y + row)[c] = frame.Pixel(col, row)[c];
}

// Frames left to right on a transparent background, one pixel apart and one pixel in.
inline BitmapPtr Strip(const std::vector<BitmapPtr>& frames) {
    int32_t width = 1;
    int32_t height = 0;
    for (const BitmapPtr& frame : frames) {
        width += frame->Width() + 1;
        height = std::max(height, frame->Height());
    }
    BitmapPtr strip = CBitmap::Create(width, height + 2);
    int32_t x = 1;
    for (const BitmapPtr& frame : frames) {
        Place(*strip, *frame, x, 1);
        x += frame->Width() + 1;
    }
    return strip;
}

class ButtonPage {
public:
    static constexpr RegionRect kBounds{0, 0, 160, 60};

    ButtonPage() : page_(kBounds) {
        context_.images = {"theme\\", ""};
        context_.archive = &archive_;
    }

    // Stores an image under theme\<name>.
    void PutImage(const std::string& name, const CBitmap& image) {
        archive_.Put("theme\\" + name, EncodePng(image));
    }

    // Loads a control from its element (and the profiles element, when given) and gives it a
    // window on the page; null when the load rejects it.
    ISkinButton* Create(const std::string& xml, const std::string& profiles = {}, int32_t id = 7) {
        auto& document = documents_.emplace_back(std::make_unique<tinyxml2::XMLDocument>());
        const std::string text = "<t>" + xml + "<profiles>" + profiles + "</profiles></t>";
        EXPECT_EQ(document->Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
        const tinyxml2::XMLElement* element = document->RootElement()->FirstChildElement();
        const tinyxml2::XMLElement* profilesElement =
            profiles.empty() ? nullptr : document->RootElement()->FirstChildElement("profiles");
        SkinablePtr control = CreateSkinControl(element->Name(), context_);
        EXPECT_TRUE(control) << element->Name();
        if (!control || !control->Load(*element, profilesElement))
            return nullptr;
        EXPECT_TRUE(control->CreateControlWindow(page_.Top(), id));
        auto* button = dynamic_cast<ISkinButton*>(control.get());
        controls_.push_back(std::move(control));
        return button;
    }

    // The composed pixel of the page at (x, y), after repainting what is dirty.
    Pixel At(int32_t x, int32_t y) {
        page_.Backend().Update(page_.Top());
        const CBitmap* frame = page_.Backend().Frame(page_.Top());
        EXPECT_NE(frame, nullptr);
        return frame ? gfxtest::At(*frame, x, y) : Pixel{};
    }
    // The composed page.
    const CBitmap& Composed() {
        page_.Backend().Update(page_.Top());
        return *page_.Backend().Frame(page_.Top());
    }

    // The BN_CLICKED notifications the page received, by control identifier.
    std::vector<int32_t> Clicks() const {
        std::vector<int32_t> ids;
        for (const testenv::WindowEvent& event : page_.EventsOf({plat::WM_COMMAND}))
            if (event.window == page_.Top() && (event.wParam >> 16) == plat::BN_CLICKED)
                ids.push_back(int32_t(event.wParam & 0xFFFF));
        return ids;
    }

    plat::COffscreenBackend& Backend() { return page_.Backend(); }
    plat::WindowHandle Top() const { return page_.Top(); }
    testenv::OffscreenPage& Page() { return page_; }
    SkinContext& Context() { return context_; }

private:
    CArchiveHelperRar archive_;
    SkinContext context_;
    testenv::OffscreenPage page_;
    std::vector<std::unique_ptr<tinyxml2::XMLDocument>> documents_;
    std::vector<SkinablePtr> controls_;
};

// The page's own colour (where no control draws).
inline Pixel PageColor() {
    const gfx::Color c = testenv::LetterColor('.');
    return Opaque(c.r, c.g, c.b);
}

}  // namespace buttontest
