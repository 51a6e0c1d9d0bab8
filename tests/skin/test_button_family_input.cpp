// How the button family takes input: a press captures the mouse and clicks only when released
// over the opaque shape, transparent pixels fall through to the page, a disabled control never
// clicks, and the keyboard clicks the focused button.
#include <gtest/gtest.h>

#include "tests/skin/button_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

// The pointer is kept only so that the registration call runs while globals are initialised,
// before any test; nothing reads it.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using buttontest::ButtonPage;
using buttontest::Opaque;
using buttontest::Pixel;
using buttontest::SolidFrame;
using buttontest::Strip;

// Each state frame gets its own solid colour, so reading one page pixel with page_.At tells which
// state frame the button is drawing.
const Pixel kNormal = Opaque(180, 40, 40);
const Pixel kHover = Opaque(40, 180, 40);
const Pixel kPressed = Opaque(40, 40, 180);
const Pixel kDisabled = Opaque(120, 120, 120);

// Four 20 x 10 state frames whose left 5 columns are half transparent: only the rest is
// clickable.
BitmapPtr ButtonTexture() {
    std::vector<BitmapPtr> frames;
    // The frames are built in the order normal, hover, pressed, disabled, and the colour checks in
    // the tests expect each state to show the frame at its place in this order.
    for (const Pixel& p : {kNormal, kHover, kPressed, kDisabled}) {
        BitmapPtr frame = SolidFrame(20, 10, p);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                uint8_t* pixel = frame->Pixel(x, y);
                // Alpha 128 in columns 0 to 4 makes those pixels miss the hit test. With the
                // button placed at x = 10, page columns 10 to 14 fall through and clicks start at
                // x = 15.
                pixel[0] = 20, pixel[1] = 20, pixel[2] = 20, pixel[3] = 128;
            }
        frames.push_back(std::move(frame));
    }
    return Strip(frames);
}

// A text button at (10, 10)-(30, 20) with identifier 7; its opaque part starts at x = 15.
class ButtonInput : public testing::Test {
protected:
    void SetUp() override {
        page_.PutImage("btn.png", *ButtonTexture());
        // Placing the button at pt 10,10 with a 20 x 10 frame gives the rectangle (10, 10)-(30,
        // 20), which all of the coordinates below assume.
        button_ = page_.Create(
            R"(<buttontext pt="10,10" texture="btn.png"><fontD fontName="DejaVu Sans" fontSize="-12"/></buttontext>)");
        ASSERT_NE(button_, nullptr);
        window_ = *button_->GetWindowHandle();
        // Clearing the page's events here drops whatever creating the button produced, so
        // PageCommands and Clicks only count what a test body does.
        page_.Page().ClearEvents();
    }
    // Coordinates are page coordinates sent through the top window. Each helper returns whether
    // the backend delivered the input, which the tests assert.
    bool Down(int32_t x, int32_t y) { return page_.Backend().MouseDown(page_.Top(), x, y); }
    bool Up(int32_t x, int32_t y) { return page_.Backend().MouseUp(page_.Top(), x, y); }
    bool Move(int32_t x, int32_t y) { return page_.Backend().MouseMove(page_.Top(), x, y); }
    // Keeps only the WM_COMMAND events whose window is the top page, that is, the notifications
    // the page receives.
    std::vector<testenv::WindowEvent> PageCommands() {
        std::vector<testenv::WindowEvent> out;
        for (const testenv::WindowEvent& event : page_.Page().EventsOf({plat::WM_COMMAND}))
            if (event.window == page_.Top())
                out.push_back(event);
        return out;
    }

    ButtonPage page_;
    ISkinButton* button_ = nullptr;
    plat::WindowHandle window_ = plat::kNoWindow;
};

// The press at (20, 15) and the release at (25, 12) are different opaque points, which shows that
// a release anywhere over the opaque part clicks. wParam packs identifier 7 with BN_CLICKED, and
// lParam carries the button's own window.
TEST_F(ButtonInput, ReleaseOverTheButtonClicksWithItsIdentifier) {
    ASSERT_TRUE(Down(20, 15));
    EXPECT_EQ(plat::GetCapture(), window_);
    ASSERT_TRUE(Up(25, 12));
    EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
    const std::vector<testenv::WindowEvent> commands = PageCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, plat::MakeCommandParam(7, plat::BN_CLICKED));
    EXPECT_EQ(commands[0].lParam, intptr_t(window_));
}

TEST_F(ButtonInput, TwoQuickClicksAreTwoClicks) {
    for (int i = 0; i < 2; ++i) {
        // Only 50 clock units pass between the pairs, so the second press comes right after the
        // first. It must still count as a separate click and not be absorbed.
        ASSERT_TRUE(page_.Backend().AdvanceClock(50));
        ASSERT_TRUE(Down(20, 15));
        ASSERT_TRUE(Up(20, 15));
    }
    const std::vector<testenv::WindowEvent> commands = PageCommands();
    ASSERT_EQ(commands.size(), 2u);
    for (const testenv::WindowEvent& command : commands)
        EXPECT_EQ(command.wParam, plat::MakeCommandParam(7, plat::BN_CLICKED));
}

TEST_F(ButtonInput, DraggingOffAndBackFollowsThePushedLookAndReleasingOffGivesNoClick) {
    ASSERT_TRUE(Down(20, 15));
    // (20, 15) lies in the opaque part, so its colour shows the current state frame.
    EXPECT_EQ(page_.At(20, 15), kPressed);
    ASSERT_TRUE(Move(60, 40));  // off the button
    EXPECT_NE(page_.At(20, 15), kPressed);
    // (12, 15) is inside the rectangle but in the half-transparent columns, so the captured press
    // treats it as off the button.
    ASSERT_TRUE(Move(12, 15));  // over its transparent part: still off
    EXPECT_NE(page_.At(20, 15), kPressed);
    ASSERT_TRUE(Move(22, 15));  // back over it
    EXPECT_EQ(page_.At(20, 15), kPressed);
    ASSERT_TRUE(Move(60, 40));
    ASSERT_TRUE(Up(60, 40));
    EXPECT_TRUE(page_.Clicks().empty());
    EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
    EXPECT_EQ(page_.At(20, 15), kNormal);
    // A release on the button after a press elsewhere is no click either.
    ASSERT_TRUE(Down(60, 40));
    ASSERT_TRUE(Up(20, 15));
    EXPECT_TRUE(page_.Clicks().empty());
}

TEST_F(ButtonInput, TransparentPixelsFallThroughToThePage) {
    struct Case {
        int32_t x, y;
        bool button;
    };
    for (const Case& c :
         {Case{12, 15, false}, Case{14, 19, false}, Case{15, 10, true}, Case{29, 19, true}}) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // Clearing per case stops an earlier case's press from counting as the page's.
        page_.Page().ClearEvents();
        ASSERT_TRUE(Down(c.x, c.y));
        ASSERT_TRUE(Up(c.x, c.y));
        EXPECT_EQ(page_.Clicks().size(), c.button ? 1u : 0u);
        // The page itself sees the press only where the button is transparent.
        bool pageSawPress = false;
        for (const testenv::WindowEvent& event : page_.Page().EventsOf({plat::WM_LBUTTONDOWN}))
            pageSawPress = pageSawPress || event.window == page_.Top();
        EXPECT_EQ(pageSawPress, !c.button);
    }
}

// In the trace these print as 0, 1 and 2.
enum class Input { kMouse, kSpace, kEnter };

TEST_F(ButtonInput, KeyboardClicksTheFocusedButtonAndADisabledOneNeverClicks) {
    struct Case {
        Input input;
        bool enabled;
    };
    for (const Case& c :
         {Case{Input::kMouse, true}, Case{Input::kSpace, true}, Case{Input::kEnter, true},
          Case{Input::kMouse, false}, Case{Input::kSpace, false}, Case{Input::kEnter, false}}) {
        SCOPED_TRACE(::testing::Message() << "input " << int(c.input) << " enabled " << c.enabled);
        // Enabling before focusing gives every case the same starting point, whatever the previous
        // case left behind. Only then is the case's enabled flag applied to the focused button.
        button_->SetEnabled(true);
        ASSERT_TRUE(plat::SetFocus(window_));
        button_->SetEnabled(c.enabled);
        page_.Page().ClearEvents();
        switch (c.input) {
            case Input::kMouse:
                ASSERT_TRUE(Down(20, 15));
                // A disabled button keeps its disabled frame even under a press.
                EXPECT_EQ(page_.At(20, 15), c.enabled ? kPressed : kDisabled);
                ASSERT_TRUE(Up(20, 15));
                break;
            case Input::kSpace:
                // The key is delivered through the page's top window, yet the click is expected to
                // come from the button because it holds the focus.
                ASSERT_TRUE(page_.Backend().Key(page_.Top(), plat::VK_SPACE));
                break;
            case Input::kEnter:
                ASSERT_TRUE(page_.Backend().Key(page_.Top(), plat::VK_RETURN));
                break;
        }
        if (c.enabled) {
            EXPECT_EQ(page_.Clicks(), std::vector<int32_t>{7});
        } else {
            // Not even the dialog's default action: Enter stays with the disabled button.
            EXPECT_TRUE(PageCommands().empty());
        }
        // Every path ends with the capture free, including the key cases and a press on a disabled
        // button.
        EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
    }
}

TEST_F(ButtonInput, DisablingDuringAPressEndsItWithoutAClick) {
    ASSERT_TRUE(Down(20, 15));
    // Disabling has to cancel the press at once, not wait for the release, or the release below
    // would still count.
    button_->SetEnabled(false);
    EXPECT_EQ(plat::GetCapture(), plat::kNoWindow) << "the mouse is free again";
    ASSERT_TRUE(Up(20, 15));
    EXPECT_TRUE(page_.Clicks().empty());
    button_->SetEnabled(true);
    // After re-enabling, the normal frame and the working click that follows show the cancelled
    // press left no pushed state behind.
    EXPECT_EQ(page_.At(20, 15), kNormal);
    ASSERT_TRUE(Down(20, 15));
    ASSERT_TRUE(Up(20, 15));
    EXPECT_EQ(page_.Clicks(), std::vector<int32_t>{7});
}

TEST_F(ButtonInput, LosingTheFocusDuringAPressEndsIt) {
    ASSERT_TRUE(Down(20, 15));
    ASSERT_EQ(plat::GetFocus(), window_);
    // Moving the focus to the page while the mouse is held ends the press, so the release below
    // gives no click.
    ASSERT_TRUE(plat::SetFocus(page_.Top()));
    EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
    EXPECT_EQ(page_.At(20, 15), kNormal);
    ASSERT_TRUE(Up(20, 15));
    EXPECT_TRUE(page_.Clicks().empty());
}

}  // namespace
