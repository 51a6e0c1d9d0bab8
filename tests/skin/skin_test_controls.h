#pragma once
// Small stand-ins for the theme's controls and a test archive of generated PNG images, so that
// pages and the dialog can be tested on the offscreen backend without the real control classes.
#include <tinyxml2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/painter.h"
#include "skin/archive_helper.h"
#include "skin/skin_base.h"
#include "skin/skin_context.h"
#include "skin/skin_control_window.h"
#include "skin/skin_dialog.h"
#include "skin/skin_sprite_range.h"
#include "tests/skin/test_png_writer.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_tree.h"

namespace skintest {

struct Rgba {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// A PNG of the given size whose pixels come from `pixel`.
inline std::vector<uint8_t> MakePng(uint32_t width, uint32_t height,
                                    const std::function<Rgba(uint32_t x, uint32_t y)>& pixel) {
    pngtest::PngShape shape;
    shape.width = width;
    shape.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            shape.rows.insert(shape.rows.end(), {c.red, c.green, c.blue, c.alpha});
        }
    }
    return pngtest::Encode(shape);
}

inline std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, Rgba color) {
    return MakePng(width, height, [color](uint32_t, uint32_t) { return color; });
}

// The colour the stand-in controls paint.
inline constexpr gfx::Color kControlColor{0, 200, 0, 255};

// What a stand-in control of any element name records. Attributes it reads besides the common
// ones: fail="1" (Load fails), nowindow="1" (its window cannot be made), frames="1" (a sprite
// range with frames). Its window paints kControlColor, clicks on release and records reflected
// messages and its text.
class TestControl final : public CSkinBase<ISkinSpriteRange>, public ISkinWindowHandler {
public:
    explicit TestControl(SkinKind kind) : CSkinBase<ISkinSpriteRange>(kind) {}

    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    void OnRelease() override { ++releases; }
    bool ReloadImages() override {
        ++reloads;
        return true;
    }
    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override;
    void SetAnimationCounter(int32_t counter) override { counters.push_back(counter); }
    bool HasFrames() const override { return frames; }

    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    void Paint(gfx::CPainter& painter) override;

    std::string elementName;
    bool failLoad = false;
    bool noWindow = false;
    bool frames = false;
    bool profileSeen = false;  // Load got a profiles element
    int releases = 0;
    int reloads = 0;
    std::vector<int32_t> counters;
    std::wstring text;
    std::vector<std::pair<uint32_t, uintptr_t>> reflected;
};

// The control behind a page control's or dialog-level object's interface.
inline TestControl* AsTest(ISkinable* object) {
    return dynamic_cast<TestControl*>(object);
}

inline bool TestControl::Load(const tinyxml2::XMLElement& element,
                              const tinyxml2::XMLElement* profiles) {
    LoadCommonAttributes(element);
    profileSeen = profiles != nullptr;
    failLoad = element.BoolAttribute("fail");
    noWindow = element.BoolAttribute("nowindow");
    frames = element.BoolAttribute("frames");
    return !failLoad;
}

inline bool TestControl::CreateControlWindow(plat::WindowHandle dialog, int32_t id) {
    if (noWindow)
        return false;
    window_ = CreateSkinControlWindow(dialog, type, rect, id, visible, *this);
    return window_ != plat::kNoWindow;
}

inline intptr_t TestControl::HandleMessage(plat::WindowHandle window, uint32_t message,
                                           uintptr_t wParam, intptr_t lParam) {
    if (message == plat::WM_SETTEXT) {
        text = reinterpret_cast<const wchar_t*>(lParam);
        return 1;
    }
    if (message == plat::WM_LBUTTONUP) {
        const auto id = uint16_t(plat::GetDlgCtrlID(window));
        plat::SendMessage(plat::GetParent(window), plat::WM_COMMAND,
                          plat::MakeCommandParam(id, plat::BN_CLICKED), intptr_t(window));
        return 0;
    }
    if (message >= kReflectedMessageBase) {
        reflected.emplace_back(message, wParam);
        return 0;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

inline void TestControl::Paint(gfx::CPainter& painter) {
    painter.Fill({0, 0, rect.right - rect.left, rect.bottom - rect.top}, kControlColor);
}

// Makes a TestControl for the element names of the theme's controls (null for others); the
// kind follows the name as the real factory's does.
inline SkinablePtr MakeTestControl(std::string_view elementName, const SkinContext&) {
    struct Kind {
        std::string_view name;
        SkinKind kind;
    };
    static constexpr Kind kKinds[] = {
        {"button", SkinKind::kButton},     {"buttontext", SkinKind::kButton},
        {"checkbox", SkinKind::kButton},   {"text", SkinKind::kText},
        {"sprite", SkinKind::kSprite},     {"spriteRange", SkinKind::kSpriteRange},
        {"progress", SkinKind::kProgress}, {"edit", SkinKind::kEdit},
        {"combobox", SkinKind::kComboBox}, {"listbox", SkinKind::kListBox},
    };
    for (const Kind& entry : kKinds) {
        if (entry.name == elementName) {
            auto control = std::make_unique<TestControl>(entry.kind);
            control->elementName = std::string(elementName);
            return control;
        }
    }
    return nullptr;
}

}  // namespace skintest
