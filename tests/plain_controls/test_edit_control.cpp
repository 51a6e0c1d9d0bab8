// The single-line edit field in a window on the offscreen backend: typing, caret, selection with
// keys and mouse, clipboard, scrolling, limit and caret blink, checked on the composed pixels
// where it matters.
#include "plain_controls/edit_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/text.h"
#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"

namespace {

// Drives CEditControl inside a child window of an offscreen page and checks typing, caret
// movement, mouse selection, the clipboard, scrolling, the length limit and the caret blink. Input
// arrives either through the backend, in page coordinates, or by SendMessage straight to the
// field, in field coordinates. Results are read from the control's text model, from the EN_CHANGE
// commands the page records, from the backend clipboard, and from composed frames. Open builds the
// window and routes its messages and painting to the control, then gives it focus and clears the
// recorded events, so each test counts only its own notifications. Boundary turns character
// offsets into pixel positions using the font and the current scroll, so the mouse and pixel
// checks follow the real metrics.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using plat::CEditControl;
using testenv::OffscreenPage;

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Ink and paper are chosen distinct, so a pixel read can tell text, selection or caret apart from
// the background.
constexpr gfx::Color kInk{10, 20, 30, 255};
constexpr gfx::Color kPaper{250, 240, 230, 255};
// The field sits at (kLeft, kTop) on the page, so page coordinates are field coordinates plus
// these offsets.
constexpr int32_t kLeft = 10;
constexpr int32_t kTop = 10;
constexpr int32_t kHeight = 24;
// Identifies the field in the wParam of its WM_COMMAND notifications, which Changes filters on.
constexpr int32_t kId = 77;
constexpr intptr_t kShift = plat::kKeyShift;
constexpr intptr_t kCtrl = plat::kKeyControl;

class EditField : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font_ = gfx::CFont::Create({"DejaVu Sans", -12});
        ASSERT_TRUE(font_);
        Open(160);
    }

    // A field `width` pixels wide at (kLeft, kTop) of a page, with the focus.
    void Open(int32_t width) {
        width_ = width;
        // When Open is called a second time, the old page and its windows, whose handlers point at
        // the old control, are destroyed before edit_ is replaced.
        page_.reset();
        // The page leaves kLeft of space on each side of the field, and its 50-pixel height fits
        // the field (rows 10 to 34) as well as the extra child that the Tab test adds at rows 40
        // to 45.
        page_ = std::make_unique<OffscreenPage>(RegionRect{0, 0, width + 2 * kLeft, 50});
        edit_ = std::make_unique<CEditControl>();
        edit_->SetFont(font_.get());
        edit_->SetColors(kInk, kPaper);
        plat::ChildWindowOptions options;
        options.className = L"EDIT";
        options.id = kId;
        options.rect = {kLeft, kTop, kLeft + width, kTop + kHeight};
        options.tabStop = true;
        // The handlers capture a raw pointer, which stays valid only while edit_ lives; TearDown's
        // order keeps that true.
        CEditControl* edit = edit_.get();
        window_ = plat::CreateChildWindow(
            page_->Top(), options,
            [edit](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                return edit->HandleMessage(w, m, wp, lp);
            });
        ASSERT_NE(window_, plat::kNoWindow);
        plat::SetWindowPaintHandler(window_, [edit](gfx::CPainter& p) { edit->Paint(p); });
        // Keys and typed text reach the field only when it has the focus, and the blink test
        // relies on it starting focused.
        ASSERT_TRUE(plat::SetFocus(window_));
        // Drops the messages produced by creation and focusing, so that Changes starts from zero.
        page_->ClearEvents();
    }

    void TearDown() override {
        page_.reset();  // the windows go before the field and font they use
        edit_.reset();
    }

    plat::COffscreenBackend& Backend() { return page_->Backend(); }
    // The result of Type is the backend's answer, and it is false when the input is refused as a
    // whole, as in the invalid-text test.
    bool Type(std::string_view utf8) { return Backend().Text(page_->Top(), utf8); }
    void Key(uint32_t key, intptr_t modifiers = 0) { Backend().Key(page_->Top(), key, modifiers); }
    void SetText(const wchar_t* text) {
        plat::SendMessage(window_, plat::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
        // Clears any notification caused by setting the text, so later counts cover only what the
        // test does.
        page_->ClearEvents();
    }
    const std::wstring& Text() const { return edit_->Model().Text(); }
    // Where the boundary after n characters of the text shows, in the field's coordinates.
    int32_t Boundary(size_t n) const {
        // Example: with no scroll, Boundary(0) is kMargin. Add kLeft and kTop to a result to get
        // page coordinates.
        return CEditControl::kMargin - int32_t(edit_->ScrollX()) +
               gfx::MeasureText(*font_, Text().substr(0, n), true).width;
    }
    int Changes() const {
        int count = 0;
        for (const auto& e : page_->EventsOf({plat::WM_COMMAND})) {
            // Counts only EN_CHANGE commands whose lParam is this field's window, so notifications
            // from other sources are not counted.
            if (e.wParam == plat::MakeCommandParam(kId, plat::EN_CHANGE) &&
                e.lParam == intptr_t(window_))
                ++count;
        }
        return count;
    }
    const CBitmap& Frame() {
        // Composes the page first, so the frame read next reflects the current state.
        page_->Frame();
        return *Backend().Frame(page_->Top());
    }
    // The top row of the text line, in the field's coordinates.
    int32_t LineTop() const { return (kHeight - font_->Height()) / 2; }
    void ExpectSelection(size_t anchor, size_t caret, const char* step) {
        EXPECT_EQ(edit_->Model().Anchor(), anchor) << step;
        EXPECT_EQ(edit_->Model().Caret(), caret) << step;
    }

    gfx::FontPtr font_;
    std::unique_ptr<CEditControl> edit_;
    std::unique_ptr<OffscreenPage> page_;
    plat::WindowHandle window_ = plat::kNoWindow;
    int32_t width_ = 0;
};

TEST_F(EditField, TypingAndKeysEditAtTheCaretAndNotifyEachChange) {
    // The two-byte UTF-8 sequence is a single character, so five characters arrive and five
    // notifications follow.
    ASSERT_TRUE(Type("h\xC3\xA9llo"));
    EXPECT_EQ(Text(), L"h\u00e9llo");
    EXPECT_EQ(Changes(), 5) << "one notification per typed character";
    std::wstring got;
    plat::SendMessage(window_, plat::WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&got));
    EXPECT_EQ(got, L"h\u00e9llo");

    struct Step {
        uint32_t key;
        intptr_t modifiers;
        const char* typed;  // typed after the key when not null
        const wchar_t* text;
        size_t anchor, caret;
        int changes;  // notifications the step sends
    };
    const Step steps[] = {
        {plat::VK_LEFT, kCtrl, nullptr, L"h\u00e9llo", 0, 0, 0},
        {plat::VK_RIGHT, kCtrl, nullptr, L"h\u00e9llo", 5, 5, 0},
        {plat::VK_LEFT, 0, nullptr, L"h\u00e9llo", 4, 4, 0},
        {plat::VK_LEFT, kShift, nullptr, L"h\u00e9llo", 4, 3, 0},
        {plat::VK_HOME, kShift, nullptr, L"h\u00e9llo", 4, 0, 0},
        {plat::VK_END, kShift, nullptr, L"h\u00e9llo", 4, 5, 0},
        {plat::VK_LEFT, 0, nullptr, L"h\u00e9llo", 4, 4, 0},
        {plat::VK_HOME, kShift, "J", L"Jo", 1, 1, 1},
        {plat::VK_BACK, 0, nullptr, L"o", 0, 0, 1},
        {plat::VK_BACK, 0, nullptr, L"o", 0, 0, 0},
        {plat::VK_END, 0, nullptr, L"o", 1, 1, 0},
        {plat::VK_DELETE, 0, nullptr, L"o", 1, 1, 0},
        {'A', kCtrl, nullptr, L"o", 0, 1, 0},
        {plat::VK_DELETE, 0, nullptr, L"", 0, 0, 1},
    };
    int step = 0;
    for (const Step& s : steps) {
        // Cleared per step, so Changes reports only the notifications of that step.
        page_->ClearEvents();
        Key(s.key, s.modifiers);
        if (s.typed) {
            // In step 7, Shift+Home selects 4..0 and the typed "J" replaces those four characters,
            // leaving "Jo" with the caret at 1 and one notification, since the key itself changed
            // nothing.
            ASSERT_TRUE(Type(s.typed));
        }
        const std::string name = "step " + std::to_string(step++);
        EXPECT_EQ(Text(), s.text) << name;
        ExpectSelection(s.anchor, s.caret, name.c_str());
        EXPECT_EQ(Changes(), s.changes) << name;
    }
}

TEST_F(EditField, EnterStaysInTheFieldWhileTabAndEscapeGoToTheDialog) {
    const auto commands = [&] {
        std::vector<uintptr_t> sent;
        for (const auto& e : page_->EventsOf({plat::WM_COMMAND}))
            sent.push_back(e.wParam);
        return sent;
    };
    SetText(L"name");
    Key(plat::VK_RETURN);
    // Enter produces no WM_COMMAND of any kind, and the text and the focus stay as they were.
    EXPECT_TRUE(commands().empty()) << "no default action from the field";
    EXPECT_EQ(Text(), L"name");
    EXPECT_EQ(plat::GetFocus(), window_);
    Key(plat::VK_ESCAPE);
    EXPECT_EQ(commands(),
              std::vector<uintptr_t>{plat::MakeCommandParam(plat::IDCANCEL, plat::BN_CLICKED)});
    // A tab-stop sibling gives Tab somewhere to move the focus.
    const plat::WindowHandle next = page_->Add(testenv::ChildLayout('B', {0, 40, 5, 45}).TabStop());
    Key(plat::VK_TAB);
    EXPECT_EQ(plat::GetFocus(), next);
}

TEST_F(EditField, MouseDragShiftClickAndClickSelect) {
    SetText(L"hello world");
    // Backend mouse events take page coordinates; kTop + 5 lies inside the field's height.
    Backend().MouseDown(page_->Top(), kLeft + Boundary(2), kTop + 5);
    Backend().MouseMove(page_->Top(), kLeft + Boundary(7), kTop + 5);
    Backend().MouseUp(page_->Top(), kLeft + Boundary(7), kTop + 5);
    ExpectSelection(2, 7, "drag");

    // The selection shows inverted: filled with the ink, beside it the paper.
    const CBitmap& frame = Frame();
    const int32_t row = kTop + LineTop();
    // The midpoint between boundaries 2 and 7 lies within the selected "llo w", and Boundary(9) +
    // 1 lies past the selection's end at 7.
    EXPECT_EQ(testenv::ColorAt(frame, kLeft + (Boundary(2) + Boundary(7)) / 2, row), kInk);
    EXPECT_EQ(testenv::ColorAt(frame, kLeft + Boundary(9) + 1, row), kPaper);

    // A click with Shift held moves the caret and keeps the anchor.
    plat::SendMessage(window_, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON | plat::MK_SHIFT,
                      plat::MakePointParam(Boundary(9), 5));
    plat::SendMessage(window_, plat::WM_LBUTTONUP, 0, plat::MakePointParam(Boundary(9), 5));
    ExpectSelection(2, 9, "shift+click");

    // A click on the right half of a character puts the caret after it.
    const int32_t afterFour = Boundary(4) - 1;
    Backend().MouseDown(page_->Top(), kLeft + afterFour, kTop + 5);
    Backend().MouseUp(page_->Top(), kLeft + afterFour, kTop + 5);
    ExpectSelection(4, 4, "click");

    // Dragging past the left edge, with the mouse captured, selects to the start.
    Backend().MouseDown(page_->Top(), kLeft + Boundary(3), kTop + 5);
    // x = 1 lies left of the field, which starts at kLeft; the press captured the mouse, so the
    // move and release still reach the field.
    Backend().MouseMove(page_->Top(), 1, kTop + 5);
    Backend().MouseUp(page_->Top(), 1, kTop + 5);
    ExpectSelection(3, 0, "drag out");
    EXPECT_EQ(Changes(), 0) << "selecting changes no text";
}

TEST_F(EditField, CutCopyAndPasteGoThroughTheDisplayClipboard) {
    SetText(L"hello world");
    Key('A', kCtrl);
    Key('C', kCtrl);
    EXPECT_EQ(Backend().ClipboardText(), L"hello world");
    EXPECT_EQ(Changes(), 0);
    Key(plat::VK_END);
    Key('V', kCtrl);
    EXPECT_EQ(Text(), L"hello worldhello world");
    EXPECT_EQ(Changes(), 1);

    Key(plat::VK_HOME);
    // Six Shift+Right presses from the start select "hello ", which the cut then removes and
    // copies.
    for (int i = 0; i < 6; ++i)
        Key(plat::VK_RIGHT, kShift);
    Key('X', kCtrl);
    EXPECT_EQ(Backend().ClipboardText(), L"hello ");
    EXPECT_EQ(Text(), L"worldhello world");

    // The other keys of the same commands: Ctrl+Insert, Shift+Delete, Shift+Insert.
    Key(plat::VK_END, kShift);
    Key(plat::VK_INSERT, kCtrl);
    EXPECT_EQ(Backend().ClipboardText(), L"worldhello world");
    Key(plat::VK_DELETE, kShift);
    EXPECT_EQ(Text(), L"");
    Key(plat::VK_INSERT, kShift);
    EXPECT_EQ(Text(), L"worldhello world");

    // A pasted line break ends the pasted text; nothing after it arrives.
    Backend().SetClipboardText(L"one\r\ntwo");
    Key('A', kCtrl);
    Key('V', kCtrl);
    EXPECT_EQ(Text(), L"one");
    // The caret ends after the inserted part, "one", and not after the dropped text.
    EXPECT_EQ(edit_->Model().Caret(), 3u);
}

TEST_F(EditField, ScrollingKeepsTheCaretInView) {
    Open(60);
    const std::string wide(30, 'W');
    ASSERT_TRUE(Type(wide));
    // The width available for text inside the margins on both sides.
    const int32_t view = 60 - 2 * CEditControl::kMargin;
    const int32_t textWidth = gfx::MeasureText(*font_, Text(), true).width;
    ASSERT_GT(textWidth, view);
    // Scrolled by textWidth - view + 1, the caret sits at kMargin + view - 1, the last column
    // inside the view. For example, with textWidth 300 and view 50 the scroll is 251.
    EXPECT_EQ(edit_->ScrollX(), textWidth - view + 1) << "scrolled just enough";
    const int64_t caret = edit_->CaretX();
    EXPECT_GE(caret, CEditControl::kMargin);
    EXPECT_LT(caret, 60 - CEditControl::kMargin);
    const int32_t middle = kTop + LineTop() + font_->Height() / 2;
    EXPECT_EQ(testenv::ColorAt(Frame(), kLeft + int32_t(caret), middle), kInk)
        << "the caret is drawn";

    Key(plat::VK_HOME);
    EXPECT_EQ(edit_->ScrollX(), 0);
    EXPECT_EQ(edit_->CaretX(), CEditControl::kMargin);
    // The field now shows the text from its start: the first W's ink at the margin.
    const CBitmap& frame = Frame();
    bool inkNearStart = false;
    // Any pixel that is not paper between the margin and x = kLeft + 12 counts as the first
    // glyph's ink.
    for (int32_t x = kLeft + CEditControl::kMargin; x < kLeft + 12; ++x)
        inkNearStart |= testenv::ColorAt(frame, x, middle) != kPaper;
    EXPECT_TRUE(inkNearStart);

    for (int i = 0; i < 30; ++i)
        Key(plat::VK_RIGHT);
    // Walking the caret back to the end scrolls exactly as typing did.
    EXPECT_EQ(edit_->ScrollX(), textWidth - view + 1);
    // Emptying the field brings the text back to the start.
    Key('A', kCtrl);
    Key(plat::VK_BACK);
    EXPECT_EQ(edit_->ScrollX(), 0);
    EXPECT_EQ(edit_->CaretX(), CEditControl::kMargin);
}

TEST_F(EditField, LengthLimitStopsTypingAndPasting) {
    EXPECT_EQ(plat::SendMessage(window_, plat::EM_GETLIMITTEXT, 0, 0), 32767);
    // The default limit is 32767. With a limit of 5, typing "abcdefg" keeps "abcde" and sends one
    // notification per accepted character.
    plat::SendMessage(window_, plat::EM_LIMITTEXT, 5, 0);
    ASSERT_TRUE(Type("abcdefg"));
    EXPECT_EQ(Text(), L"abcde");
    EXPECT_EQ(Changes(), 5) << "refused characters change nothing";
    Backend().SetClipboardText(L"XYZ");
    // Selecting "e" frees one unit, so only "X" of the pasted "XYZ" fits.
    plat::SendMessage(window_, plat::EM_SETSEL, 4, 5);
    Key('V', kCtrl);
    EXPECT_EQ(Text(), L"abcdX") << "only what fits";
}

TEST_F(EditField, InvalidTextAndControlCharactersAreRefused) {
    SetText(L"ok");
    // The whole string is refused: even the valid leading "a" does not arrive, since the text
    // stays "ok".
    EXPECT_FALSE(Type("a\xC3\x28"));
    EXPECT_FALSE(Type("\xED\xA0\x80"));  // an encoded surrogate
    for (uintptr_t c : {uintptr_t(0x1B), uintptr_t(0x7F), uintptr_t(0xD800), uintptr_t(0x110000)})
        plat::SendMessage(window_, plat::WM_CHAR, c, 0);
    EXPECT_EQ(Text(), L"ok");
    EXPECT_EQ(Changes(), 0);
}

TEST_F(EditField, CaretBlinksWhileFocusedAndRestartsOnInput) {
    const int32_t middle = kTop + LineTop() + font_->Height() / 2;
    const auto caretPixel = [&] {
        return testenv::ColorAt(Frame(), kLeft + int32_t(edit_->CaretX()), middle);
    };
    EXPECT_TRUE(edit_->CaretShown());
    EXPECT_EQ(caretPixel(), kInk);
    ASSERT_TRUE(Backend().AdvanceClock(CEditControl::kCaretBlinkMs));
    EXPECT_FALSE(edit_->CaretShown());
    const RegionRect redrawn = Backend().Update(page_->Top()).Bounds();
    // One blink invalidates only the caret's one-pixel column over the field's full height.
    EXPECT_EQ(redrawn, (RegionRect{kLeft + int32_t(edit_->CaretX()), kTop,
                                   kLeft + int32_t(edit_->CaretX()) + 1, kTop + kHeight}))
        << "a blink redraws the caret's column only";
    EXPECT_EQ(caretPixel(), kPaper);
    ASSERT_TRUE(Backend().AdvanceClock(CEditControl::kCaretBlinkMs));
    EXPECT_TRUE(edit_->CaretShown());

    // Advancing kCaretBlinkMs - 100, typing, then advancing kCaretBlinkMs - 1 totals well over one
    // period without a toggle being seen, so typing must have restarted the timer.
    ASSERT_TRUE(Backend().AdvanceClock(CEditControl::kCaretBlinkMs - 100));
    ASSERT_TRUE(Type("x"));
    ASSERT_TRUE(Backend().AdvanceClock(CEditControl::kCaretBlinkMs - 1));
    EXPECT_TRUE(edit_->CaretShown()) << "input shows the caret for a whole period";

    // Moving the focus to the page hides the caret, and it stays hidden through three further
    // periods.
    ASSERT_TRUE(plat::SetFocus(page_->Top()));
    EXPECT_FALSE(edit_->CaretShown());
    ASSERT_TRUE(Backend().AdvanceClock(3 * CEditControl::kCaretBlinkMs));
    EXPECT_FALSE(edit_->CaretShown());
    EXPECT_EQ(caretPixel(), kPaper);
}

}  // namespace
