// The plain message box on the offscreen backend: what it draws (icon, wrapped text inside the
// box, size bounded by the work area), which input answers it how, and the blocking call driven
// by scripted display rounds.
#include "plain_controls/dialogs/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/display_round.h"
#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/window_focus.h"

namespace {

// The call happens during static initialization, before any test; the pointer only gives the call
// a home.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using plat::CMessageBox;
using plat::MessageBoxButtons;
using plat::MessageBoxIcon;
using plat::MessageBoxRequest;
using plat::MessageBoxResult;

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// An 800 by 600 area whose centre is (500, 350); the box must fit inside it and centre on it.
constexpr RegionRect kWorkArea{100, 50, 900, 650};

// Half-open: the right and bottom edges lie outside, as pixel loops from top to bottom - 1 expect.
bool Inside(const RegionRect& rect, int32_t x, int32_t y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Edges count as inside, so a box exactly the size of the work area still fits.
bool Contains(const RegionRect& outer, const RegionRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class MessageBox : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        backend_ = std::make_unique<plat::COffscreenBackend>();
        backend_->SetWorkArea(kWorkArea);
    }
    void TearDown() override {
        box_.reset();
        backend_.reset();
    }

    // Throwing on a missing box ends the test after the failure is recorded, so callers never get
    // a dangling reference.
    CMessageBox& Open(const MessageBoxRequest& request) {
        box_ = CMessageBox::Open(request);
        EXPECT_TRUE(box_);
        if (!box_)
            throw std::runtime_error("no box");
        return *box_;
    }
    plat::WindowHandle Window() const { return box_->Window(); }
    // Updates before reading, so the frame shows the box's current state, such as a press just
    // made.
    const CBitmap& Frame() {
        backend_->Update(Window());
        return *backend_->Frame(Window());
    }
    // The centre of a button, in the box's coordinates.
    std::pair<int32_t, int32_t> CentreOf(MessageBoxResult answer) {
        const std::optional<RegionRect> rect = plat::GetWindowRect(box_->ButtonWindow(answer));
        EXPECT_TRUE(rect);
        return {(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    }

    std::unique_ptr<plat::COffscreenBackend> backend_;
    std::unique_ptr<CMessageBox> box_;
};

// Centring may be off by 1 from integer halving, and focus starts on OK. A second box shows its
// title with the line end as a space and the control character as its control picture.
TEST_F(MessageBox, IsANormalWindowCentredOnTheWorkAreaWithItsCaptionAsTitle) {
    CMessageBox& box = Open({L"Installer Error", L"Something failed.", MessageBoxIcon::kError});
    const RegionRect bounds = box.Layout().bounds;
    EXPECT_EQ(plat::GetWindowTitle(Window()), L"Installer Error");
    EXPECT_FALSE(backend_->IsPopup(Window()));
    EXPECT_TRUE(backend_->IsShown(Window()));
    EXPECT_NEAR((bounds.left + bounds.right) / 2, (kWorkArea.left + kWorkArea.right) / 2, 1);
    EXPECT_NEAR((bounds.top + bounds.bottom) / 2, (kWorkArea.top + kWorkArea.bottom) / 2, 1);
    EXPECT_EQ(plat::GetFocus(), box.ButtonWindow(MessageBoxResult::kOk));
    box_.reset();
    Open({L"Two\nlines\x01", L"Text"});
    EXPECT_EQ(plat::GetWindowTitle(Window()), L"Two lines\u2401")
        << "a title shows no line ends or control characters";
}

struct IconCase {
    MessageBoxIcon icon;
    // The colour of the icon's shape, left of its mark.
    std::function<bool(const gfx::Color&)> looks;
    const char* what;
};

// Each icon's colour is sampled 8 pixels right of its left edge and 8 below its middle, and the
// mark is sampled just below the centre. Without an icon, the text starts at the padding.
TEST_F(MessageBox, DrawsTheIconOfItsKind) {
    const std::vector<IconCase> cases = {
        {MessageBoxIcon::kError, [](const gfx::Color& c) { return c.r > 150 && c.g < 90; }, "red"},
        {MessageBoxIcon::kWarning,
         [](const gfx::Color& c) { return c.r > 200 && c.g > 120 && c.b < 80; }, "amber"},
        {MessageBoxIcon::kInformation, [](const gfx::Color& c) { return c.b > 150 && c.r < 90; },
         "blue"},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.what);
        Open({L"Caption", L"Text", c.icon});
        const RegionRect icon = box_->Layout().icon;
        ASSERT_FALSE(icon.IsEmpty());
        const int32_t midY = (icon.top + icon.bottom) / 2;
        const int32_t midX = (icon.left + icon.right) / 2;
        EXPECT_TRUE(c.looks(testenv::ColorAt(Frame(), icon.left + 8, midY + 8)));
        const gfx::Color mark = testenv::ColorAt(Frame(), midX, midY + 2);
        EXPECT_FALSE(c.looks(mark)) << "the mark shows in the middle";
        EXPECT_EQ(testenv::ColorAt(Frame(), icon.left, icon.top), (gfx::Color{255, 255, 255, 255}))
            << "the corner shows the box behind the icon";
        box_.reset();
    }
    Open({L"Caption", L"Text", MessageBoxIcon::kNone});
    EXPECT_TRUE(box_->Layout().icon.IsEmpty());
    EXPECT_EQ(box_->Layout().text.left, plat::MessageBoxLayout::kPadding);
}

// Pixels of the text's colour (dark ink on the white body) outside `allowed`.
int InkOutside(const CBitmap& frame, const RegionRect& body, const RegionRect& allowed,
               int* inside) {
    int outside = 0;
    *inside = 0;
    for (int32_t y = body.top; y < body.bottom; ++y) {
        for (int32_t x = body.left; x < body.right; ++x) {
            const gfx::Color c = testenv::ColorAt(frame, x, y);
            if (c.r + c.g + c.b > 300)
                continue;
            (Inside(allowed, x, y) ? *inside : outside) += 1;
        }
    }
    return outside;
}

struct TextCase {
    const char* name;
    std::wstring text;
    bool cut;
};

// 60 words wrap without cutting. One 300000-letter word and 20000 lines cannot fit, so they are
// cut with a closing ellipsis. In every case the box stays in the work area and the text stays in
// the box above the buttons.
TEST_F(MessageBox, TextIsWrappedInsideTheBoxAndTheBoxInsideTheWorkArea) {
    std::wstring words;
    for (int i = 0; i < 60; ++i)
        words += L"word" + std::to_wstring(i) + L" ";
    std::wstring huge;
    for (int i = 0; i < 20000; ++i)
        huge += L"line " + std::to_wstring(i) + L" of a very long report\n";
    const std::vector<TextCase> cases = {
        {"many words", words, false},
        {"one endless word", std::wstring(300000, L'W'), true},
        {"a huge report", huge, true},
        {"empty", L"", false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open({L"Caption", c.text, MessageBoxIcon::kWarning, MessageBoxButtons::kYesNo});
        const plat::MessageBoxLayout& layout = box_->Layout();
        EXPECT_TRUE(Contains(kWorkArea, layout.bounds)) << "never larger than the work area";
        // The layout's rectangles are in the box's own coordinates, so the client starts at 0, 0.
        const RegionRect client{0, 0, layout.bounds.Width(), layout.bounds.Height()};
        EXPECT_TRUE(Contains(client, layout.text));
        EXPECT_LE(layout.text.bottom, layout.footer.top) << "the text stays above the buttons";
        EXPECT_EQ(layout.lines.cut, c.cut);
        if (c.cut) {
            EXPECT_EQ(layout.lines.lines.back().back(), L'\u2026');
        }
        // Ink of the body lies in the text's rectangle (the icon's mark aside).
        const RegionRect body{1, layout.caption.bottom, client.right - 1, layout.footer.top};
        RegionRect allowed = layout.text;
        int inside = 0;
        int outside = InkOutside(Frame(), body, allowed, &inside);
        const RegionRect icon = layout.icon;
        int none = 0;
        // The icon lies in the body but outside the text, so all its dark pixels counted as
        // outside are taken off again.
        const int iconInk = InkOutside(Frame(), icon, RegionRect{}, &none);
        EXPECT_EQ(outside - iconInk, 0) << "ink outside the text";
        EXPECT_EQ(inside > 0, !c.text.empty()) << "the text shows";
        box_.reset();
    }
}

// Each value names an input sequence that the switch below plays into the box.
enum class Act { kEnter, kEscape, kClose, kCloseMark, kTabEnter, kShiftTabEnter, kClickSecond };

struct AnswerCase {
    const char* name;
    MessageBoxButtons buttons;
    Act act;
    MessageBoxResult answer;
};

// Enter gives the first button. Escape and closing give the cancelling answer, which is OK when OK
// stands alone. Tab moves to the second button, and Shift+Tab wraps there from the first. The
// click lands on the centre of the expected answer's button, the second one.
TEST_F(MessageBox, KeysClicksAndClosingGiveTheAnswersUsersExpect) {
    using B = MessageBoxButtons;
    using R = MessageBoxResult;
    const std::vector<AnswerCase> cases = {
        {"OK: Enter", B::kOk, Act::kEnter, R::kOk},
        {"OK: Escape", B::kOk, Act::kEscape, R::kOk},
        {"OK: closed", B::kOk, Act::kClose, R::kOk},
        {"Yes/No: Enter", B::kYesNo, Act::kEnter, R::kYes},
        {"Yes/No: Escape", B::kYesNo, Act::kEscape, R::kNo},
        {"Yes/No: closed", B::kYesNo, Act::kClose, R::kNo},
        {"Yes/No: the close mark clicked", B::kYesNo, Act::kCloseMark, R::kNo},
        {"Yes/No: Tab, Enter", B::kYesNo, Act::kTabEnter, R::kNo},
        {"Yes/No: Shift+Tab wraps, Enter", B::kYesNo, Act::kShiftTabEnter, R::kNo},
        {"Yes/No: click No", B::kYesNo, Act::kClickSecond, R::kNo},
        {"Retry/Cancel: Enter", B::kRetryCancel, Act::kEnter, R::kRetry},
        {"Retry/Cancel: Escape", B::kRetryCancel, Act::kEscape, R::kCancel},
        {"Retry/Cancel: closed", B::kRetryCancel, Act::kClose, R::kCancel},
        {"Retry/Cancel: the close mark clicked", B::kRetryCancel, Act::kCloseMark, R::kCancel},
        {"Retry/Cancel: Tab, Enter", B::kRetryCancel, Act::kTabEnter, R::kCancel},
        {"Retry/Cancel: click Cancel", B::kRetryCancel, Act::kClickSecond, R::kCancel},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open({L"Caption", L"Question?", MessageBoxIcon::kInformation, c.buttons});
        const plat::WindowHandle top = Window();
        switch (c.act) {
            case Act::kEnter:
                backend_->Key(top, plat::VK_RETURN);
                break;
            case Act::kEscape:
                backend_->Key(top, plat::VK_ESCAPE);
                break;
            case Act::kClose:
                // The close is only queued; the dispatch after the switch delivers it.
                ASSERT_TRUE(plat::PostMessage(top, plat::WM_CLOSE, 0, 0));
                break;
            case Act::kCloseMark: {
                const RegionRect mark = box_->Layout().closeBox;
                backend_->MouseDown(top, mark.left + 4, mark.top + 4);
                backend_->MouseUp(top, mark.left + 4, mark.top + 4);
                break;
            }
            case Act::kTabEnter:
                backend_->Key(top, plat::VK_TAB);
                backend_->Key(top, plat::VK_RETURN);
                break;
            case Act::kShiftTabEnter:
                backend_->Key(top, plat::VK_TAB, plat::kKeyShift);
                backend_->Key(top, plat::VK_RETURN);
                break;
            case Act::kClickSecond: {
                const auto [x, y] = CentreOf(c.answer);
                backend_->MouseDown(top, x, y);
                backend_->MouseUp(top, x, y);
                break;
            }
        }
        // The answer is read only after every waiting message is handled.
        ASSERT_TRUE(backend_->DispatchWaiting());
        EXPECT_EQ(box_->Result(), std::optional<MessageBoxResult>(c.answer));
        EXPECT_FALSE(backend_->IsShown(top)) << "an answered box hides";
        // Destroying the box must also destroy its window.
        box_.reset();
        EXPECT_FALSE(plat::IsWindow(top));
    }
}

// The pointer goes down on a control, moves to (5, 60) away from it and comes up there. Nothing is
// answered and the box stays shown.
TEST_F(MessageBox, APressDraggedOffAButtonOrTheCloseMarkGivesNoAnswer) {
    for (const bool onCloseMark : {false, true}) {
        SCOPED_TRACE(onCloseMark ? "close mark" : "OK button");
        Open({L"Caption", L"Text", MessageBoxIcon::kError});
        const RegionRect mark = box_->Layout().closeBox;
        const auto [x, y] =
            onCloseMark ? std::pair{mark.left + 4, mark.top + 4} : CentreOf(MessageBoxResult::kOk);
        backend_->MouseDown(Window(), x, y);
        backend_->MouseMove(Window(), 5, 60);
        backend_->MouseUp(Window(), 5, 60);
        ASSERT_TRUE(backend_->DispatchWaiting());
        EXPECT_FALSE(box_->Result());
        EXPECT_TRUE(backend_->IsShown(Window()));
        box_.reset();
    }
}

// More than 3 near-white pixels show the mark on the dark caption. Pressing it turns its corner
// pixel red, and moving away restores the first colour.
TEST_F(MessageBox, TheCloseMarkShowsAndLightsUpWhilePressed) {
    Open({L"Caption", L"Text", MessageBoxIcon::kError});
    const RegionRect mark = box_->Layout().closeBox;
    auto brightPixels = [&] {
        int count = 0;
        for (int32_t y = mark.top; y < mark.bottom; ++y) {
            for (int32_t x = mark.left; x < mark.right; ++x) {
                const gfx::Color c = testenv::ColorAt(Frame(), x, y);
                count += c.r > 200 && c.g > 200 && c.b > 200 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(brightPixels(), 3) << "the mark is drawn on the dark caption";
    const gfx::Color before = testenv::ColorAt(Frame(), mark.left + 1, mark.top + 1);
    backend_->MouseDown(Window(), mark.left + 4, mark.top + 4);
    const gfx::Color pressed = testenv::ColorAt(Frame(), mark.left + 1, mark.top + 1);
    EXPECT_NE(pressed, before);
    EXPECT_GT(pressed.r, pressed.g + 80) << "a pressed close mark shows red";
    backend_->MouseMove(Window(), 5, 60);
    EXPECT_EQ(testenv::ColorAt(Frame(), mark.left + 1, mark.top + 1), before)
        << "off the mark it goes back";
    backend_->MouseUp(Window(), 5, 60);
}

TEST_F(MessageBox, TheCaptionDragsTheWindow) {
    Open({L"Caption", L"Text", MessageBoxIcon::kError});
    // A press in the caption, 5 pixels from the top, hands the window to the backend's drag.
    backend_->MouseDown(Window(), 20, 5);
    EXPECT_EQ(backend_->DraggedWindow(), Window());
    backend_->MouseUp(Window(), 20, 5);
}

// A round that takes one scripted step, then dispatches what waits; a script that runs out
// closes the window, so no test can loop for ever.
plat::DisplayRound ScriptedRounds(std::vector<std::function<void()>> steps, int* rounds) {
    // Shared, because the returned function may be copied and every copy must use up the same
    // steps.
    auto remaining = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    return [remaining, rounds](uint32_t, int* exitCode) {
        // Counts every round, so tests can check how many rounds the call needed before returning.
        ++*rounds;
        if (!remaining->empty()) {
            remaining->front()();
            remaining->erase(remaining->begin());
        }
        return testenv::DispatchWaitingRound(exitCode);
    };
}

// The blocking call makes the box itself, so tests find it by window class; after the call the
// search must give kNoWindow.
plat::WindowHandle BoxWindow() {
    return plat::FindWindow(L"PlainMessageBox", L"");
}

// An answered box returns after 1 round. A box destroyed unanswered in round 2 returns the
// cancelling answer. A quit message ends the call with kCancel and must stay queued for the outer
// loop.
TEST_F(MessageBox, TheBlockingCallReturnsTheAnswerOrTheCancellingOne) {
    int rounds = 0;
    auto press = [this](uint32_t key) { return [this, key] { backend_->Key(BoxWindow(), key); }; };
    const MessageBoxRequest question{L"Caption", L"Retry?", MessageBoxIcon::kWarning,
                                     MessageBoxButtons::kRetryCancel};
    EXPECT_EQ(plat::RunMessageBox(question, ScriptedRounds({press(plat::VK_RETURN)}, &rounds)),
              MessageBoxResult::kRetry);
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(BoxWindow(), plat::kNoWindow) << "the window is gone afterwards";

    rounds = 0;
    // The first step does nothing, so the window is destroyed only in round 2, with no answer
    // given.
    auto destroy = [] { plat::DestroyWindow(BoxWindow()); };
    EXPECT_EQ(plat::RunMessageBox(question, ScriptedRounds({[] {}, destroy}, &rounds)),
              MessageBoxResult::kCancel)
        << "a window that went away unanswered gives the cancelling answer";
    EXPECT_EQ(rounds, 2);

    rounds = 0;
    auto quit = [] { plat::PostQuitMessage(3); };
    EXPECT_EQ(plat::RunMessageBox(question, ScriptedRounds({quit}, &rounds)),
              MessageBoxResult::kCancel);
    plat::Message left;
    ASSERT_TRUE(plat::PeekMessage(left, true));
    EXPECT_EQ(left.message, plat::WM_QUIT) << "the quit is passed on to the loop outside";
}

// With no backend made, the call returns no answer before any round. The round would return true
// for ever, so a count of 0 shows that none ran.
TEST(MessageBoxWithoutDisplay, IsNotShown) {
    int rounds = 0;
    EXPECT_FALSE(plat::RunMessageBox({L"Caption", L"Text"}, [&](uint32_t, int*) {
        ++rounds;
        return true;
    }));
    EXPECT_EQ(rounds, 0);
}

}  // namespace
