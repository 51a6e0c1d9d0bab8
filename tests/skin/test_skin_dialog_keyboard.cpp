// The whole wizard by keyboard, with the real controls: Enter presses the page's default button
// (theme attribute default="1") from anywhere on the page, Escape asks to close, Tab walks the
// controls of the shown page that take input, and the focus cue shows after Tab but not after a
// click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/png_writer.h"
#include "skin/button_common.h"
#include "skin/focus_cue.h"
#include "skin/skin_combo_box.h"
#include "tests/skin/button_page.h"
#include "tests/skin/skin_dialog_fixture.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace skintest {
namespace {

constexpr int32_t kClose = 12345;
constexpr int32_t kAgree = 12348;  // page 2's default button
constexpr int32_t kBack = 12349;
constexpr int32_t kNext = 12350;  // page 1's default button
constexpr int32_t kLanguage = 12370;
constexpr int32_t kPortableHelp = 12382;
constexpr int32_t kChangeFolder = 12396;
constexpr int32_t kPortable = 12397;
constexpr int32_t kTerms = 12407;
constexpr int32_t kFolder = 12409;
constexpr int32_t kMessageEdit = 12422;

// Every button state draws this grey, so a hovered or released button looks as it did before.
const buttontest::Pixel kButtonGrey = buttontest::Opaque(90, 90, 90);
constexpr RegionRect kBackRect{0, 80, 40, 96};
constexpr RegionRect kNextRect{50, 80, 90, 96};

#define FONTS                                                                                         \
    R"(<fontD fontName="DejaVu Sans" fontSize="-12"/><fontH fontName="DejaVu Sans" fontSize="-12"/>)" \
    R"(<fontN fontName="DejaVu Sans" fontSize="-12"/><fontP fontName="DejaVu Sans" fontSize="-12"/>)"

// Page 1 holds a label, a field, buttons (one hidden, "next" the default), a check box, a list
// and a drop-down list; page 2 a field and its own default.
const std::string kForms = R"(
    <step num="1" img="page.png">
      <text func="text_programwill" pt="0,0" size="100,10" fontName="DejaVu Sans" text="Folder"/>
      <edit func="folder" pt="0,12" size="80,14"/>
      <buttontext func="change_folder" pt="90,12" texture="btn.png">)" FONTS R"(</buttontext>
      <checkbox func="checkbox_guest" pt="0,30" size="60,12" text="Portable">)" FONTS R"(</checkbox>
      <buttontext func="portable_help" pt="140,12" texture="btn.png">)" FONTS R"(</buttontext>
      <listbox func="terms" pt="0,44" size="100,20" fontName="DejaVu Sans" fontSize="-12"/>
      <buttontext func="back" pt="0,80" texture="btn.png">)" FONTS R"(</buttontext>
      <buttontext func="next" pt="50,80" texture="btn.png" default="1"
                  focusColor="255,0,255">)" FONTS R"(</buttontext>
      <buttontext func="cancel_destfolder" pt="100,80" texture="btn.png"
                  visible="0">)" FONTS R"(</buttontext>
      <combobox func="language" pt="140,40" size="50,16">)" FONTS R"(</combobox>
    </step>
    <step num="2" img="page.png">
      <edit func="mbox_edit" pt="0,12" size="80,14"/>
      <buttontext func="agree" pt="50,80" texture="btn.png" default="1">)" FONTS R"(</buttontext>
    </step>)";

#undef FONTS

enum class DefaultButton { kShown, kHidden, kDisabled };

class SkinDialogKeyboard : public SkinDialogFixture {
protected:
    void SetUp() override {
        maker_ = nullptr;
        archive_.Put("theme\\page.png", SolidPng(200, 120, {20, 30, 40, 255}));
        std::vector<BitmapPtr> frames;
        for (int i = 0; i < 4; ++i)
            frames.push_back(buttontest::SolidFrame(40, 16, kButtonGrey));
        archive_.Put("theme\\btn.png", EncodePng(*buttontest::Strip(frames)));
    }

    // The dialog on `page` in a shown window, its default button as asked.
    void ShowPage(int32_t page, DefaultButton state = DefaultButton::kShown) {
        ASSERT_TRUE(Create(Theme(kForms)));
        ISkinButton* byDefault = Button(page == 1 ? kNext : kAgree);
        ASSERT_NE(byDefault, nullptr);
        if (state == DefaultButton::kHidden)
            byDefault->SetVisible(false);
        if (state == DefaultButton::kDisabled)
            byDefault->SetEnabled(false);
        ASSERT_TRUE(dialog_->ShowForm(page, 0));
        plat::ShowWindow(Window(), true);
    }

    ISkinButton* Button(int32_t id) { return dynamic_cast<ISkinButton*>(dialog_->FindControl(id)); }
    plat::WindowHandle WindowOfId(int32_t id) { return plat::GetDlgItem(Window(), id); }
    int32_t FocusId() { return plat::GetDlgCtrlID(plat::GetFocus()); }
    bool Press(uint32_t key, intptr_t modifiers = 0) {
        return backend_.Key(Window(), key, modifiers);
    }
    void Click(const RegionRect& r) {
        ASSERT_TRUE(backend_.MouseDown(Window(), r.left + 5, r.top + 8));
        ASSERT_TRUE(backend_.MouseUp(Window(), r.left + 5, r.top + 8));
    }

    // The presented pixels of a rectangle, each as B, G, R, A bytes.
    std::vector<uint32_t> Pixels(const RegionRect& r) {
        std::vector<uint32_t> out;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint8_t* p = FramePixel(x, y);
                out.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
            }
        }
        return out;
    }
    buttontest::Pixel At(int32_t x, int32_t y) {
        const uint8_t* p = FramePixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(SkinDialogKeyboard, EnterPressesTheShownDefaultButtonFromAnywhereOnThePage) {
    struct Case {
        const char* name;
        int32_t page;
        DefaultButton state;
        int32_t focus;  // 0: nothing has the focus
        uint32_t key;
        std::vector<int32_t> clicks;
    };
    const Case cases[] = {
        {"nothing focused", 1, DefaultButton::kShown, 0, plat::VK_RETURN, {kNext}},
        {"folder field", 1, DefaultButton::kShown, kFolder, plat::VK_RETURN, {kNext}},
        {"message box input line",
         2,
         DefaultButton::kShown,
         kMessageEdit,
         plat::VK_RETURN,
         {kAgree}},
        {"check box", 1, DefaultButton::kShown, kPortable, plat::VK_RETURN, {kNext}},
        {"closed drop-down list", 1, DefaultButton::kShown, kLanguage, plat::VK_RETURN, {kNext}},
        {"text list", 1, DefaultButton::kShown, kTerms, plat::VK_RETURN, {kNext}},
        {"another button clicks itself", 1, DefaultButton::kShown, kBack, plat::VK_RETURN, {kBack}},
        {"Space on a button", 1, DefaultButton::kShown, kBack, plat::VK_SPACE, {kBack}},
        {"Space on the check box",
         1,
         DefaultButton::kShown,
         kPortable,
         plat::VK_SPACE,
         {kPortable}},
        // The other page's default (agree) is hidden with its page and stays out of it.
        {"default hidden", 1, DefaultButton::kHidden, 0, plat::VK_RETURN, {kClose}},
        {"default disabled", 1, DefaultButton::kDisabled, 0, plat::VK_RETURN, {kClose}},
        {"default disabled, list focused",
         1,
         DefaultButton::kDisabled,
         kTerms,
         plat::VK_RETURN,
         {kClose}},
        // Typing never ends in the close question: without a default the field keeps Enter.
        {"field without a default", 1, DefaultButton::kHidden, kFolder, plat::VK_RETURN, {}},
        {"Escape in the field", 1, DefaultButton::kShown, kFolder, plat::VK_ESCAPE, {kClose}},
        {"Escape on a button", 1, DefaultButton::kShown, kBack, plat::VK_ESCAPE, {kClose}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ShowPage(c.page, c.state));
        if (c.focus != 0) {
            ASSERT_TRUE(plat::SetFocus(WindowOfId(c.focus)));
        }
        listener_.clicks.clear();
        ASSERT_TRUE(Press(c.key));
        EXPECT_EQ(listener_.clicks, c.clicks);
        // Enter never ticks the check box on its way to the default button.
        if (c.key == plat::VK_RETURN) {
            EXPECT_FALSE(Button(kPortable)->IsChecked());
        }
    }
}

TEST_F(SkinDialogKeyboard, AnOpenDropDownListTakesEnterItself) {
    ASSERT_NO_FATAL_FAILURE(ShowPage(1));
    auto* combo = dynamic_cast<CSkinComboBox*>(dialog_->FindControl(kLanguage));
    ASSERT_NE(combo, nullptr);
    combo->AddItem(L"English", {L"English"});
    combo->AddItem(L"Deutsch", {L"Deutsch"});
    ASSERT_TRUE(plat::SetFocus(WindowOfId(kLanguage)));
    plat::SendMessage(WindowOfId(kLanguage), CB_SHOWDROPDOWN, 1, 0);
    ASSERT_TRUE(combo->IsDropped());
    listener_.clicks.clear();
    ASSERT_TRUE(Press(plat::VK_RETURN));
    EXPECT_TRUE(listener_.clicks.empty());
    // Closed again, Enter is the page's.
    ASSERT_FALSE(combo->IsDropped());
    ASSERT_TRUE(Press(plat::VK_RETURN));
    EXPECT_EQ(listener_.clicks, std::vector<int32_t>{kNext});
}

TEST_F(SkinDialogKeyboard, TabWalksTheShownPageControlsThatTakeInputAndWraps) {
    // The label, the hidden button and page 2 are never in the order.
    struct Case {
        const char* name;
        std::vector<int32_t> disabled;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {"all enabled",
         {},
         {kFolder, kChangeFolder, kPortable, kPortableHelp, kTerms, kBack, kNext, kLanguage}},
        {"a button disabled",
         {kPortableHelp},
         {kFolder, kChangeFolder, kPortable, kTerms, kBack, kNext, kLanguage}},
        {"the last two disabled",
         {kNext, kLanguage},
         {kFolder, kChangeFolder, kPortable, kPortableHelp, kTerms, kBack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ShowPage(1));
        for (int32_t id : c.disabled) {
            if (id == kLanguage)
                dynamic_cast<CSkinComboBox*>(dialog_->FindControl(id))->SetEnabled(false);
            else
                Button(id)->SetEnabled(false);
        }
        std::vector<int32_t> forward;
        for (size_t i = 0; i <= c.order.size(); ++i) {
            ASSERT_TRUE(Press(plat::VK_TAB));
            forward.push_back(FocusId());
        }
        std::vector<int32_t> expected = c.order;
        expected.push_back(c.order.front());  // wrapped
        EXPECT_EQ(forward, expected);

        std::vector<int32_t> backward;
        for (size_t i = 0; i < c.order.size(); ++i) {
            ASSERT_TRUE(Press(plat::VK_TAB, plat::kKeyShift));
            backward.push_back(FocusId());
        }
        // From the first control back to the last, then on down to the first again.
        std::vector<int32_t> reversed(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(backward, reversed);
    }
    // A control enabled again is back in the order.
    Button(kNext)->SetEnabled(true);
    ASSERT_TRUE(plat::SetFocus(WindowOfId(kBack)));
    ASSERT_TRUE(Press(plat::VK_TAB));
    EXPECT_EQ(FocusId(), kNext);
}

TEST_F(SkinDialogKeyboard, FocusCueShowsAfterTabAndNotAfterAClick) {
    ASSERT_NO_FATAL_FAILURE(ShowPage(1));
    const std::vector<uint32_t> backPlain = Pixels(kBackRect);
    const std::vector<uint32_t> nextPlain = Pixels(kNextRect);

    Click(kBackRect);
    ASSERT_EQ(FocusId(), kBack);
    EXPECT_EQ(Pixels(kBackRect), backPlain) << "a click shows no cue";

    ASSERT_TRUE(Press(plat::VK_TAB));
    ASSERT_EQ(FocusId(), kNext);
    EXPECT_NE(Pixels(kNextRect), nextPlain);
    EXPECT_EQ(Pixels(kBackRect), backPlain) << "the cue goes with the focus";
    // The theme's colour outside, white inside it (magenta is dark), corners left round.
    const int32_t middle = (kNextRect.left + kNextRect.right) / 2;
    EXPECT_EQ(At(middle, kNextRect.top), buttontest::Opaque(255, 0, 255));
    EXPECT_EQ(At(middle, kNextRect.top + 1), buttontest::Opaque(255, 255, 255));
    EXPECT_EQ(At(kNextRect.left, kNextRect.bottom - 1), kButtonGrey);

    // Back by Shift+Tab: a button without focusColor draws the default colour.
    ASSERT_TRUE(Press(plat::VK_TAB, plat::kKeyShift));
    ASSERT_EQ(FocusId(), kBack);
    const gfx::Color byDefault = gfx::Color::FromColorRef(kDefaultFocusColor);
    EXPECT_EQ(At(kBackRect.left + 3, kBackRect.bottom - 1),
              buttontest::Opaque(byDefault.r, byDefault.g, byDefault.b));
    EXPECT_EQ(Pixels(kNextRect), nextPlain);

    // A click puts the cue away again, also on the button it focuses.
    Click(kNextRect);
    ASSERT_EQ(FocusId(), kNext);
    EXPECT_EQ(Pixels(kNextRect), nextPlain);
    EXPECT_EQ(Pixels(kBackRect), backPlain);
}

}  // namespace
}  // namespace skintest
