// Small changes on the default theme's pages redraw only the control that changed: what the
// window tree hands the backend after a progress step, a busy-bar tick, a hover or a key stroke
// lies inside that control, so the rest of the page is neither recomposed nor sent again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "skin/control_ids.h"
#include "skin/skin_progress.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tools/skin-screens/theme_window.h"
#include "window_system/input_messages.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace {

[[maybe_unused]] auto* const sandbox = testenv::SandboxEnvironment::Register();

std::string Describe(const RegionRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

class ThemeRedraw : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(window_.Create(testenv::BinaryDir() / "resources" / "archive", nullptr, &error))
            << error;
    }

    plat::WindowHandle Top() { return window_.Dialog().Window(); }

    // Shows the page, lets it settle and forgets what its first paint presented.
    void ShowPage(int32_t pageId) {
        ASSERT_TRUE(window_.Show(pageId));
        (void)backend_.Update(Top());
        (void)backend_.TakePresented(Top());
    }

    // The control of the current page whose name or kind matches.
    ISkinable* FindOnPage(const std::function<bool(ISkinable&)>& match) {
        CDialog& dialog = window_.Dialog();
        ISkinForm* form = nullptr;
        for (size_t i = 0; i < dialog.FormCount(); ++i) {
            if (dialog.Form(i)->GetId() == dialog.CurrentForm())
                form = dialog.Form(i);
        }
        for (uint32_t i = 0; form && i < form->GetControlCount(); ++i) {
            if (match(*form->GetControl(i)))
                return form->GetControl(i);
        }
        return nullptr;
    }
    ISkinable* Named(const char* name) {
        return FindOnPage([&](ISkinable& c) { return c.GetName() == name; });
    }

    // Repaints what the change made dirty and checks it against the control's rectangle.
    void ExpectPresentedWithin(const ISkinable& control) {
        (void)backend_.Update(Top());
        const CRegion presented = backend_.TakePresented(Top());
        const ThemeRect r = control.GetRect();
        const RegionRect rect{r.left, r.top, r.right, r.bottom};
        ASSERT_FALSE(presented.IsEmpty()) << "the change was not shown at all";
        CRegion outside = presented;
        outside.Subtract(CRegion(rect));
        EXPECT_TRUE(outside.IsEmpty()) << "presented " << Describe(presented.Bounds())
                                       << " reaches beyond the control at " << Describe(rect);
    }

    plat::COffscreenBackend backend_;
    CThemeWindow window_;
};

TEST_F(ThemeRedraw, AProgressStepPresentsOnlyTheBar) {
    for (int32_t page : {3, 9}) {
        SCOPED_TRACE("page " + std::to_string(page));
        ShowPage(page);
        auto* bar = dynamic_cast<CSkinProgress*>(
            FindOnPage([](ISkinable& c) { return c.GetType() == SkinKind::kProgress; }));
        ASSERT_NE(bar, nullptr);
        bar->SetPosition(51);
        ExpectPresentedWithin(*bar);
    }
}

TEST_F(ThemeRedraw, ABusyBarTickPresentsOnlyTheBar) {
    ShowPage(11);
    ISkinable* busy =
        FindOnPage([](ISkinable& c) { return c.GetType() == SkinKind::kSpriteRange; });
    ASSERT_NE(busy, nullptr);
    // Several ticks, so that the bar has moved whatever the phase it started in.
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        ASSERT_TRUE(backend_.AdvanceClock(30));
        ExpectPresentedWithin(*busy);
    }
}

TEST_F(ThemeRedraw, AHoverPresentsOnlyTheControlUnderTheMouse) {
    const struct {
        int32_t page;
        const char* control;
    } kCases[] = {
        {2, "next"},     {2, "change_folder"},  {1, "agree"}, {10, "button_extapp_help_2"},
        {1, "language"}, {2, "checkbox_guest"}, {8, "close"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.control);
        ShowPage(c.page);
        ISkinable* control = Named(c.control);
        ASSERT_NE(control, nullptr);
        // From the bare page (below the header, above the panel: no control there) onto the
        // control and off again.
        ASSERT_TRUE(backend_.MouseMove(Top(), 300, 62));
        (void)backend_.Update(Top());
        (void)backend_.TakePresented(Top());
        const ThemeRect r = control->GetRect();
        ASSERT_TRUE(backend_.MouseMove(Top(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        ExpectPresentedWithin(*control);
        ASSERT_TRUE(backend_.MouseMove(Top(), 300, 62));
        ExpectPresentedWithin(*control);
    }
}

TEST_F(ThemeRedraw, TypingInTheEditPresentsOnlyTheEdit) {
    ShowPage(2);
    ISkinable* edit = Named("folder");
    ASSERT_NE(edit, nullptr);
    const ThemeRect r = edit->GetRect();
    const int32_t y = (r.top + r.bottom) / 2;
    ASSERT_TRUE(backend_.MouseDown(Top(), r.right - 4, y));
    ASSERT_TRUE(backend_.MouseUp(Top(), r.right - 4, y));
    (void)backend_.Update(Top());
    (void)backend_.TakePresented(Top());
    for (const char* typed : {"x", "2"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(backend_.Text(Top(), typed));
        ExpectPresentedWithin(*edit);
    }
    ASSERT_TRUE(backend_.Key(Top(), plat::VK_BACK));
    ExpectPresentedWithin(*edit);
}

}  // namespace
