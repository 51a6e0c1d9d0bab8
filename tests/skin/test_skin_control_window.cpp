// Control windows: made with the class of their kind, their messages and painting go to the
// control, and a control going away takes its window without calling into itself half-destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "skin/skin_base.h"
#include "skin/skin_control_window.h"
#include "tests/support/offscreen_page.h"
#include "window_system/message.h"

namespace {

class RecordingControl : public CSkinBase<ISkinable>, public ISkinWindowHandler {
public:
    explicit RecordingControl(std::vector<uint32_t>* messages)
        : CSkinBase(SkinKind::kButton), messages_(messages) {}
    bool Load(const tinyxml2::XMLElement&, const tinyxml2::XMLElement*) override { return true; }
    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override {
        rect = {2, 1, 6, 3};
        window_ = CreateSkinControlWindow(dialog, type, rect, id, true, *this);
        return window_ != plat::kNoWindow;
    }
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override {
        messages_->push_back(message);
        return plat::DefWindowProc(window, message, wParam, lParam);
    }
    void Paint(gfx::CPainter& painter) override {
        painter.Fill({0, 0, 4, 2}, testenv::LetterColor('B'));
    }

private:
    std::vector<uint32_t>* messages_;
};

TEST(SkinControlWindow, TheControlPaintsAndHearsItsWindowUntilItGoes) {
    testenv::OffscreenPage page({0, 0, 8, 4});
    std::vector<uint32_t> messages;
    auto control = std::make_unique<RecordingControl>(&messages);
    ASSERT_TRUE(control->CreateControlWindow(page.Top(), 42));
    const plat::WindowHandle window = *control->GetWindowHandle();
    EXPECT_EQ(plat::GetDlgItem(page.Top(), 42), window);
    EXPECT_EQ(plat::GetWindowClassName(window), L"BUTTON");
    EXPECT_EQ(page.Frame(),
              (std::vector<std::string>{"........", "..????..", "..????..", "........"}));
    plat::SendMessage(window, plat::WM_USER + 5, 0, 0);
    const std::vector<uint32_t> heard{plat::WM_CREATE, plat::WM_USER + 5};
    EXPECT_EQ(messages, heard);

    // Its window's last messages find no half-destroyed control to call.
    control.reset();
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(messages, heard);
}

}  // namespace
