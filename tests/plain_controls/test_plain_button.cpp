// The plain push button on the offscreen backend: which input clicks it and which does not, how
// each state looks on the composed pixels, and a parent that destroys it while it clicks.
#include "plain_controls/plain_button.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"

namespace {

// Held only so that Register runs at static initialisation, ahead of these tests.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using plat::CPlainButton;
using testenv::OffscreenPage;

// Existence of this file decides whether the tests skip; the font is created by family name and
// size.
const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kId = 41;
// The button covers x 10..90 and y 10..34 of the 120 by 50 page, so (50, 20) is inside it and
// (110, 45) is on the page but outside.
constexpr RegionRect kRect{10, 10, 90, 34};

class PlainButton : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font_ = gfx::CFont::Create({"DejaVu Sans", -12});
        ASSERT_TRUE(font_);
        page_ = std::make_unique<OffscreenPage>(RegionRect{0, 0, 120, 50});
        button_ = CPlainButton::Create(page_->Top(), kId, kRect, L"OK", font_.get());
        ASSERT_TRUE(button_);
        // Clearing after creation leaves only the events the test itself causes.
        page_->ClearEvents();
    }
    void TearDown() override {
        page_.reset();  // the window goes before the font it uses
        button_.reset();
    }

    plat::COffscreenBackend& Backend() { return page_->Backend(); }
    plat::WindowHandle Top() const { return page_->Top(); }
    // Counts only WM_COMMAND messages whose wParam carries this button's id together with
    // BN_CLICKED; other commands don't count.
    int Clicks() const {
        int count = 0;
        for (const auto& e : page_->EventsOf({plat::WM_COMMAND}))
            count += e.wParam == plat::MakeCommandParam(kId, plat::BN_CLICKED) ? 1 : 0;
        return count;
    }
    // The button's pixels as composed on the page.
    const CBitmap& Frame() {
        // The page is composed first so the frame shows the button's current state.
        page_->Frame();
        return *Backend().Frame(Top());
    }
    gfx::Color At(int32_t x, int32_t y) {
        // x and y are offsets inside the button, turned into page coordinates by adding its
        // top-left corner.
        return testenv::ColorAt(Frame(), kRect.left + x, kRect.top + y);
    }

    gfx::FontPtr font_;
    std::unique_ptr<OffscreenPage> page_;
    std::unique_ptr<CPlainButton> button_;
};

struct Step {
    enum Kind { kDown, kMove, kUp, kKey } kind;
    int32_t x = 0;  // page coordinates, or the key
    int32_t y = 0;
};

// One row of the input table holds the focus and enabled state to set up, the steps to replay, and
// the BN_CLICKED count expected.
struct InputCase {
    const char* name;
    bool focused;
    bool enabled;
    std::vector<Step> steps;
    int clicks;
};

TEST_F(PlainButton, OnlyAPressAndReleaseInsideOrAKeyOfTheFocusedButtonClicks) {
    const int32_t inX = 50, inY = 20, outX = 110, outY = 45;
    const std::vector<InputCase> cases = {
        {"press and release inside",
         false,
         true,
         {{Step::kDown, inX, inY}, {Step::kUp, inX, inY}},
         1},
        {"dragged off and released outside",
         false,
         true,
         {{Step::kDown, inX, inY}, {Step::kMove, outX, outY}, {Step::kUp, outX, outY}},
         0},
        {"dragged off and back before the release",
         false,
         true,
         {{Step::kDown, inX, inY},
          {Step::kMove, outX, outY},
          {Step::kMove, inX, inY},
          {Step::kUp, inX, inY}},
         1},
        {"pressed outside, released inside",
         false,
         true,
         {{Step::kDown, outX, outY}, {Step::kMove, inX, inY}, {Step::kUp, inX, inY}},
         0},
        {"Space when focused", true, true, {{Step::kKey, plat::VK_SPACE}}, 1},
        {"Enter when focused", true, true, {{Step::kKey, plat::VK_RETURN}}, 1},
        {"Space without the focus", false, true, {{Step::kKey, plat::VK_SPACE}}, 0},
        {"disabled, clicked", false, false, {{Step::kDown, inX, inY}, {Step::kUp, inX, inY}}, 0},
        {"disabled, Space", true, false, {{Step::kKey, plat::VK_SPACE}}, 0},
    };
    // Each case runs TearDown and SetUp itself, so it starts with a new page and button and no
    // capture, hover or focus left by the case before.
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.focused) {
            ASSERT_TRUE(plat::SetFocus(button_->Window()));
        }
        button_->SetEnabled(c.enabled);
        // Events from setting focus and the enabled state are dropped, so Clicks counts only what
        // the steps cause.
        page_->ClearEvents();
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::kDown:
                    Backend().MouseDown(Top(), step.x, step.y);
                    break;
                case Step::kMove:
                    Backend().MouseMove(Top(), step.x, step.y);
                    break;
                case Step::kUp:
                    Backend().MouseUp(Top(), step.x, step.y);
                    break;
                case Step::kKey:
                    Backend().Key(Top(), uint32_t(step.x));
                    break;
            }
        }
        // Messages still waiting are delivered before the count, so a notification queued by the
        // input is included.
        ASSERT_TRUE(Backend().DispatchWaiting());
        EXPECT_EQ(Clicks(), c.clicks);
        EXPECT_FALSE(button_->IsPressed()) << "the button pops out once the input is over";
    }
}

TEST_F(PlainButton, PressedLookFollowsTheMouseWhileHeld) {
    Backend().MouseDown(Top(), 50, 20);
    // Pressed tracks whether the held mouse is over the button. It drops when dragged to (110,
    // 45), returns when back over the button, and clears on release.
    EXPECT_TRUE(button_->IsPressed());
    Backend().MouseMove(Top(), 110, 45);
    EXPECT_FALSE(button_->IsPressed());
    Backend().MouseMove(Top(), 50, 20);
    EXPECT_TRUE(button_->IsPressed());
    Backend().MouseUp(Top(), 50, 20);
    EXPECT_FALSE(button_->IsPressed());
    EXPECT_EQ(plat::GetFocus(), button_->Window()) << "a click takes the focus";
}

TEST_F(PlainButton, EachStateLooksDifferentOnScreen) {
    // (7, 12) is a face-coloured spot inside the button, left of the label and right of the focus
    // ring's column at x 4.
    const gfx::Color normal = At(7, 12);
    Backend().MouseMove(Top(), 50, 20);
    const gfx::Color hot = At(7, 12);
    Backend().MouseDown(Top(), 50, 20);
    const gfx::Color pressed = At(7, 12);
    Backend().MouseUp(Top(), 50, 20);
    Backend().MouseMove(Top(), 110, 45);
    ASSERT_TRUE(Backend().DispatchWaiting());  // the leave message
    EXPECT_EQ(At(7, 12), normal) << "the mouse left: back to normal";
    button_->SetEnabled(false);
    const gfx::Color disabled = At(7, 12);
    // All six pairs of the four faces are compared, so no two states may share a colour.
    const std::vector<gfx::Color> faces{normal, hot, pressed, disabled};
    for (size_t i = 0; i < faces.size(); ++i) {
        for (size_t j = i + 1; j < faces.size(); ++j) {
            EXPECT_NE(faces[i], faces[j]) << "faces " << i << " and " << j;
        }
    }
}

// The darkest ink of the label's area (the label is centred in the button).
int Darkest(const CBitmap& frame, const RegionRect& area) {
    // 765 is white's sum, the largest r + g + b can be, so any darker pixel lowers it.
    int darkest = 255 * 3;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            const gfx::Color c = testenv::ColorAt(frame, x, y);
            // Summing the channels ranks pixels by brightness whatever their hue.
            darkest = std::min(darkest, c.r + c.g + c.b);
        }
    }
    return darkest;
}

TEST_F(PlainButton, FocusRingDefaultFrameAndDisabledLabelShow) {
    // A 20 by 12 area at the middle of the 80 by 24 button, where the label's ink falls.
    const RegionRect label{kRect.left + 30, kRect.top + 6, kRect.left + 50, kRect.top + 18};
    const gfx::Color face = At(10, 12);
    const gfx::Color ringSpot = At(4, 12);  // where the focus ring runs, left of the label
    EXPECT_EQ(ringSpot, face) << "no ring without the focus";
    const gfx::Color innerBorder = At(1, 12);
    EXPECT_EQ(innerBorder, face) << "an ordinary button has a one-pixel border";
    const int enabledInk = Darkest(Frame(), label);
    // The label's darkest pixel must sit at least 200 below the face's channel sum to count as
    // shown.
    EXPECT_LT(enabledInk, face.r + face.g + face.b - 200) << "the label shows";

    ASSERT_TRUE(plat::SetFocus(button_->Window()));
    EXPECT_NE(At(4, 12), face) << "the focused button shows a ring";
    EXPECT_EQ(At(10, 12), face) << "the ring is thin";

    button_->SetDefault(true);
    EXPECT_EQ(At(1, 12), At(0, 12)) << "the default button's border is two pixels wide";
    EXPECT_NE(At(1, 12), face);

    button_->SetEnabled(false);
    EXPECT_EQ(At(4, 12), At(10, 12)) << "a disabled button has no focus ring";
    // The disabled label's darkest pixel must be more than 150 lighter than the enabled one's.
    EXPECT_GT(Darkest(Frame(), label), enabledInk + 150) << "the disabled label is faint";
}

TEST_F(PlainButton, ParentMayDestroyTheButtonWhileItClicks) {
    // The parent destroys the button from inside its own click notification, while the key is
    // still being handled.
    page_->onMessage = [this](const testenv::WindowEvent& e) -> std::optional<intptr_t> {
        if (e.message == plat::WM_COMMAND)
            button_.reset();
        return std::nullopt;
    };
    const plat::WindowHandle window = button_->Window();
    ASSERT_TRUE(plat::SetFocus(window));
    Backend().Key(Top(), plat::VK_SPACE);
    // Space on the focused button raised the command before Key returned, so the button object is
    // already gone.
    EXPECT_FALSE(button_);
    // Destroying the object took its window with it.
    EXPECT_FALSE(plat::IsWindow(window));
    Frame();  // the page still composes without it
}

TEST_F(PlainButton, DestroyedWithItsParentTheButtonForgetsItsWindow) {
    // Destroying the page destroys the child window while the button object lives on.
    page_.reset();
    EXPECT_EQ(button_->Window(), plat::kNoWindow);
    button_->SetLabel(L"later");  // no window to touch: nothing happens
    button_->SetDefault(true);
}

}  // namespace
