// What the button family draws: state frames of each class, nine-slice stretching, check box
// frames, state images, labels with per-state fonts and colours, and the sizes labels give.
#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/text.h"
#include "tests/skin/button_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/window_tree.h"

namespace {

// Registers the sandbox environment with gtest during static initialisation, before any test runs.
// The variable only holds the call's result.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using buttontest::ButtonPage;
using buttontest::Opaque;
using buttontest::Pixel;
using buttontest::SolidFrame;
using buttontest::Strip;

// Bounding box of the pixels of one colour (equal) or of all other colours (not equal) inside rect;
// empty when none.
RegionRect BoxOf(const CBitmap& page, const RegionRect& rect, const Pixel& pixel, bool equal) {
    // The box starts inverted, so the first matching pixel sets all four sides. If nothing matches
    // it stays inverted, and IsEmpty turns it into an empty RegionRect{}.
    RegionRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
            if ((gfxtest::At(page, x, y) == pixel) == equal) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.IsEmpty() ? RegionRect{} : box;
}

// Strip frame order is normal, hover, pressed, disabled. The colours are distinct, so each state's
// frame can be told apart by one pixel.
const Pixel kStateFrame[4] = {Opaque(180, 40, 40), Opaque(40, 180, 40), Opaque(40, 40, 180),
                              Opaque(120, 120, 120)};

// Four 20 x 10 state frames.
std::vector<BitmapPtr> StateFrames(int32_t width = 20, int32_t height = 10) {
    std::vector<BitmapPtr> frames;
    for (const Pixel& p : kStateFrame)
        frames.push_back(SolidFrame(width, height, p));
    return frames;
}

// Label colours per state, each as a theme value and as the pixel it draws.
struct StateColor {
    const char* entry;
    const char* theme;
    Pixel pixel;
};
// Each state's font entry name, its theme colour string and the pixel that colour must produce.
// The tests match on exact pixels, so only fully covered glyph pixels count.
const StateColor kLabelColors[4] = {{"fontN", "250,0,0", Opaque(250, 0, 0)},
                                    {"fontH", "0,250,0", Opaque(0, 250, 0)},
                                    {"fontP", "0,0,250", Opaque(0, 0, 250)},
                                    {"fontD", "250,250,0", Opaque(250, 250, 0)}};

// Font entries for all four states in their own colours, bold so that stems cover whole pixels.
std::string FourFonts(const char* height = "-20") {
    std::string xml;
    for (const StateColor& c : kLabelColors)
        xml += std::string("<") + c.entry + " fontName=\"DejaVu Sans\" fontSize=\"" + height +
               "\" fontBold=\"700\" fontColor=\"" + c.theme + "\"/>";
    return xml;
}

class ButtonDrawing : public testing::Test {
protected:
    void SetUp() override {
        // The label tests measure the ink of this particular face, so without the font file they
        // would measure something else.
        if (!std::filesystem::exists(buttontest::kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }

    plat::WindowHandle Window(ISkinButton* button) { return *button->GetWindowHandle(); }
    // Whether a pixel of exactly this colour shows inside rect.
    bool Shows(const RegionRect& rect, const Pixel& pixel) {
        const CBitmap& page = page_.Composed();
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x)
                if (gfxtest::At(page, x, y) == pixel)
                    return true;
        return false;
    }
    // Bounding box of the pixels inside rect that differ from `background`.
    RegionRect InkBox(const RegionRect& rect, const Pixel& background) {
        return BoxOf(page_.Composed(), rect, background, false);
    }

    ButtonPage page_;
};

TEST_F(ButtonDrawing, EachClassShowsTheFrameOfItsState) {
    const std::string font = R"(<fontD fontName="DejaVu Sans" fontSize="-12"/>)";
    const std::string classes[] = {
        R"(<button pt="10,10" texture="btn.png"/>)",
        R"(<buttontext pt="10,10" texture="btn.png">)" + font + "</buttontext>",
        R"(<buttoncheck pt="10,10" texture="btn.png">)" + font + "</buttoncheck>",
        R"(<buttonicontext pt="10,10" texture="btn.png">)" + font + "</buttonicontext>",
    };
    // All four classes must take their size from frame 0 of the strip and pick frames by state the
    // same way, so each gets a fresh page.
    for (const std::string& xml : classes) {
        SCOPED_TRACE(xml);
        ButtonPage page;
        page.PutImage("btn.png", *Strip(StateFrames()));
        ISkinButton* button = page.Create(xml);
        ASSERT_NE(button, nullptr);
        // The size comes from frame 0.
        EXPECT_EQ(button->GetRect(), (ThemeRect{10, 10, 30, 20}));
        EXPECT_EQ(page.At(9, 9), buttontest::PageColor());
        EXPECT_EQ(page.At(30, 20), buttontest::PageColor());
        EXPECT_EQ(page.At(29, 19), kStateFrame[0]);
        ASSERT_TRUE(page.Backend().MouseMove(page.Top(), 15, 15));
        // The hover frame is checked only after the waiting messages are dispatched, whereas the
        // press and release below are checked right after the call.
        ASSERT_TRUE(page.Backend().DispatchWaiting());
        EXPECT_EQ(page.At(15, 15), kStateFrame[1]) << "hover";
        ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 15, 15));
        EXPECT_EQ(page.At(15, 15), kStateFrame[2]) << "pressed";
        ASSERT_TRUE(page.Backend().MouseUp(page.Top(), 15, 15));
        EXPECT_EQ(page.At(15, 15), kStateFrame[1]) << "hover after the click";
        ASSERT_TRUE(page.Backend().MouseMove(page.Top(), 50, 50));
        // Moving the mouse off the button, to (50,50), drops hover back to the normal frame.
        EXPECT_EQ(page.At(15, 15), kStateFrame[0]) << "after the mouse left";
        button->SetEnabled(false);
        EXPECT_EQ(page.At(15, 15), kStateFrame[3]) << "disabled";
    }
}

TEST_F(ButtonDrawing, ConstantAlphaLetsThePageShowThrough) {
    page_.PutImage("btn.png", *Strip(StateFrames()));
    ISkinButton* button = page_.Create(R"(<button pt="10,10" texture="btn.png"/>)");
    ASSERT_NE(button, nullptr);
    // SetAlpha reports whether the alpha changed, so setting 128 twice gives true and then false.
    EXPECT_TRUE(button->SetAlpha(128));
    EXPECT_FALSE(button->SetAlpha(128));
    const Pixel shown = page_.At(15, 15);
    const Pixel page = buttontest::PageColor();
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[c], (kStateFrame[0][c] * 128 + page[c] * 127) / 255.0, 1.5) << c;
}

TEST_F(ButtonDrawing, TwoStateButtonShowsThePressedFrameWhileChecked) {
    page_.PutImage("btn.png", *Strip(StateFrames()));
    ISkinButton* button = page_.Create(
        R"(<buttoncheck pt="10,10" texture="btn.png"><fontD fontName="DejaVu Sans" fontSize="-12"/></buttoncheck>)");
    ASSERT_NE(button, nullptr);
    // Toggling an unchecked two-state button returns true, and while checked it shows the pressed
    // frame even under hover. Unchecking with the mouse still over it shows hover.
    EXPECT_TRUE(button->ToggleChecked());
    EXPECT_EQ(page_.At(15, 15), kStateFrame[2]);
    ASSERT_TRUE(page_.Backend().MouseMove(page_.Top(), 15, 15));
    EXPECT_EQ(page_.At(15, 15), kStateFrame[2]) << "hovered";
    button->SetChecked(false);
    EXPECT_EQ(page_.At(15, 15), kStateFrame[1]);
}

TEST_F(ButtonDrawing, StateImagesAndWhiteForAMissingPressedImage) {
    // Without imgP, pressing shows opaque white instead of a state image, as the expected value
    // below shows.
    for (const bool withPressed : {true, false}) {
        SCOPED_TRACE(withPressed);
        ButtonPage page;
        page.PutImage("n.png", *SolidFrame(16, 8, kStateFrame[0]));
        page.PutImage("h.png", *SolidFrame(16, 8, kStateFrame[1]));
        page.PutImage("p.png", *SolidFrame(16, 8, kStateFrame[2]));
        ISkinButton* button =
            page.Create(std::string(R"(<button pt="4,4" imgN="n.png" imgH="h.png")") +
                        (withPressed ? R"( imgP="p.png")" : "") + "/>");
        ASSERT_NE(button, nullptr);
        // The size comes from the 16 x 8 normal image: 4,4 to 20,12.
        EXPECT_EQ(button->GetRect(), (ThemeRect{4, 4, 20, 12}));
        EXPECT_EQ(page.At(5, 5), kStateFrame[0]);
        ASSERT_TRUE(page.Backend().MouseMove(page.Top(), 5, 5));
        EXPECT_EQ(page.At(5, 5), kStateFrame[1]);
        ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 5, 5));
        EXPECT_EQ(page.At(5, 5), withPressed ? kStateFrame[2] : Opaque(255, 255, 255));
    }
}

// Nine cells per state, stacked one state below the other: corners 3 x 3 with a pattern, edges
// and centre of one colour each (top and bottom 4 x 3, left and right 3 x 4, centre 4 x 4).
Pixel CellPixel(int32_t state, int32_t cell, int32_t x, int32_t y) {
    // Red encodes the state and green the cell. Blue is a per-pixel pattern in corners, so a
    // shifted or flipped corner fails, and a flat 90 elsewhere. For example, state 1, cell 0 at
    // (2,1) gives (70, 10, 160).
    const bool corner = cell == 0 || cell == 2 || cell == 6 || cell == 8;
    return Opaque(uint8_t(20 + state * 50), uint8_t(10 + cell * 25),
                  uint8_t(corner ? 100 + x * 10 + y * 40 : 90));
}

BitmapPtr NineSliceTexture() {
    // Columns start at x 1, 5 and 10 (widths 3, 4, 3) and rows at 0, 4 and 9 within a state
    // (heights 3, 4, 3), each with a one-pixel gap. Each state is 13 rows tall after a first row,
    // so width 14 and height 53.
    constexpr int32_t kColumnX[3] = {1, 5, 10};
    constexpr int32_t kRowY[3] = {0, 4, 9};
    BitmapPtr texture = CBitmap::Create(14, 1 + 4 * 13);
    for (int32_t state = 0; state < 4; ++state)
        for (int32_t cell = 0; cell < 9; ++cell) {
            const int32_t column = cell % 3;
            const int32_t row = cell / 3;
            const int32_t width = column == 1 ? 4 : 3;
            const int32_t height = row == 1 ? 4 : 3;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const Pixel p = CellPixel(state, cell, x, y);
                    std::copy(
                        p.begin(), p.end(),
                        texture->Pixel(kColumnX[column] + x, 1 + state * 13 + kRowY[row] + y));
                }
        }
    return texture;
}

TEST_F(ButtonDrawing, NineSliceKeepsCornersAndStretchesEdgesAndCentre) {
    page_.PutImage("nine.png", *NineSliceTexture());
    ISkinButton* button = page_.Create(
        R"(<buttontext pt="10,5" size="40,16" texture="nine.png"><fontD fontName="DejaVu Sans" fontSize="-12"/></buttontext>)");
    ASSERT_NE(button, nullptr);
    // Corner cells and their pixels at the four corners of the 40 x 16 button.
    struct Corner {
        int32_t cell, left, top;
    };
    // The button spans x 10 to 49 and y 5 to 20, so the right corners start at 10 + 40 − 3 = 47
    // and the bottom ones at 5 + 16 − 3 = 18.
    const Corner corners[] = {{0, 10, 5}, {2, 47, 5}, {6, 10, 18}, {8, 47, 18}};
    auto expectState = [&](int32_t state) {
        SCOPED_TRACE(::testing::Message() << "state " << state);
        for (const Corner& c : corners)
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 3; ++x)
                    EXPECT_EQ(page_.At(c.left + x, c.top + y), CellPixel(state, c.cell, x, y))
                        << "cell " << c.cell << " at " << x << "," << y;
        // Edge and centre cells are one colour each, so any stretched pixel must equal the cell's
        // pixel (0,0). The columns 13 to 46 and rows 8 to 17 lie strictly between the corners.
        for (int32_t x = 13; x < 47; ++x) {
            EXPECT_EQ(page_.At(x, 5), CellPixel(state, 1, 0, 0)) << "top edge " << x;
            EXPECT_EQ(page_.At(x, 20), CellPixel(state, 7, 0, 0)) << "bottom edge " << x;
            EXPECT_EQ(page_.At(x, 12), CellPixel(state, 4, 0, 0)) << "centre " << x;
        }
        for (int32_t y = 8; y < 18; ++y) {
            EXPECT_EQ(page_.At(10, y), CellPixel(state, 3, 0, 0)) << "left edge " << y;
            EXPECT_EQ(page_.At(49, y), CellPixel(state, 5, 0, 0)) << "right edge " << y;
        }
    };
    expectState(0);
    ASSERT_TRUE(page_.Backend().MouseMove(page_.Top(), 30, 12));
    expectState(1);
    ASSERT_TRUE(page_.Backend().MouseDown(page_.Top(), 30, 12));
    expectState(2);
    // The button is released before being disabled, so the disabled state is reached from hover
    // rather than from pressed.
    ASSERT_TRUE(page_.Backend().MouseUp(page_.Top(), 30, 12));
    button->SetEnabled(false);
    expectState(3);
}

// One 12 x 12 frame per combination of state and checked; only the red channel differs.
const Pixel kBoxFrame[8] = {Opaque(10, 0, 0), Opaque(20, 0, 0), Opaque(30, 0, 0), Opaque(40, 0, 0),
                            Opaque(50, 0, 0), Opaque(60, 0, 0), Opaque(70, 0, 0), Opaque(80, 0, 0)};

BitmapPtr BoxTexture() {
    std::vector<BitmapPtr> frames;
    for (const Pixel& p : kBoxFrame)
        frames.push_back(SolidFrame(12, 12, p));
    return Strip(frames);
}

enum class Action { kNone, kHover, kPress, kDisable };

// Puts the control at (10, 10) into the state of the action.
void Act(ButtonPage& page, ISkinButton& button, Action action) {
    // Hover and press target (14,15), inside the box for a control at (10,10). Press is sent
    // without a prior hover, so the case tables test pressing directly.
    switch (action) {
        case Action::kNone:
            break;
        case Action::kHover:
            ASSERT_TRUE(page.Backend().MouseMove(page.Top(), 14, 15));
            break;
        case Action::kPress:
            ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 14, 15));
            break;
        case Action::kDisable:
            button.SetEnabled(false);
            break;
    }
}

TEST_F(ButtonDrawing, CheckBoxFramesFollowStateAndCheckedAtTheLeftEdge) {
    struct Case {
        bool checked;
        Action action;
        int32_t frame;
    };
    // Frame index = 2 × state + checked, with states in the order normal, pressed, hover,
    // disabled. Unchecked hover is frame 4 and checked disabled is frame 7.
    const Case cases[] = {
        {false, Action::kNone, 0},    {true, Action::kNone, 1},    {false, Action::kPress, 2},
        {true, Action::kPress, 3},    {false, Action::kHover, 4},  {true, Action::kHover, 5},
        {false, Action::kDisable, 6}, {true, Action::kDisable, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "checked " << c.checked << " frame " << c.frame);
        ButtonPage page;
        page.PutImage("box.png", *BoxTexture());
        ISkinButton* box = page.Create(
            std::string(R"(<checkbox pt="10,10" size="100,20" texture="box.png" checked=")") +
            (c.checked ? "1" : "0") +
            R"("><fontD fontName="DejaVu Sans" fontSize="-12"/></checkbox>)");
        ASSERT_NE(box, nullptr);
        Act(page, *box, c.action);
        // The 12 x 12 box sits at the left edge, centred in the height of 20.
        EXPECT_EQ(page.At(10, 14), kBoxFrame[c.frame]);
        EXPECT_EQ(page.At(21, 25), kBoxFrame[c.frame]);
        EXPECT_EQ(page.At(10, 13), buttontest::PageColor());
        EXPECT_EQ(page.At(22, 20), buttontest::PageColor());
    }
}

TEST_F(ButtonDrawing, TextLabelIsCentredInTheStateColour) {
    page_.PutImage("btn.png", *Strip(StateFrames(80, 30)));
    ISkinButton* button = page_.Create(R"(<buttontext pt="10,10" texture="btn.png" text="IH">)" +
                                       FourFonts() + "</buttontext>");
    ASSERT_NE(button, nullptr);
    const RegionRect area{10, 10, 90, 40};
    for (int32_t state = 0; state < 4; ++state) {
        SCOPED_TRACE(::testing::Message() << "state " << state);
        // States build on each other: hover, then press, then release followed by disabling, as in
        // the frame test.
        if (state == 1) {
            ASSERT_TRUE(page_.Backend().MouseMove(page_.Top(), 12, 12));
        } else if (state == 2) {
            ASSERT_TRUE(page_.Backend().MouseDown(page_.Top(), 12, 12));
        } else if (state == 3) {
            ASSERT_TRUE(page_.Backend().MouseUp(page_.Top(), 12, 12));
            button->SetEnabled(false);
        }
        // Only the current state's label colour may appear anywhere on the button.
        for (int32_t other = 0; other < 4; ++other)
            EXPECT_EQ(Shows(area, kLabelColors[other].pixel), other == state)
                << kLabelColors[other].entry;
        // Centred, one pixel up by the default offset (glyph bearings allow a little play).
        const RegionRect ink = InkBox(area, kStateFrame[state]);
        // Worked: the 80 x 30 button at 10,10 has its centre at (50,25). The label sits one pixel
        // higher, so its vertical centre is expected at 24.
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 50.0, 2.0);
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 24.0, 2.0);
    }
}

TEST_F(ButtonDrawing, OffsetMovesTheLabel) {
    page_.PutImage("btn.png", *Strip(StateFrames(80, 30)));
    ISkinButton* plain =
        page_.Create(R"(<buttontext pt="0,0" texture="btn.png" text="IH" offset="0,0">)" +
                     FourFonts() + "</buttontext>");
    ISkinButton* moved =
        page_.Create(R"(<buttontext pt="80,0" texture="btn.png" text="IH" offset="5,3">)" +
                         FourFonts() + "</buttontext>",
                     {}, 8);
    ASSERT_TRUE(plain && moved);
    const RegionRect a = InkBox({0, 0, 80, 30}, kStateFrame[0]);
    const RegionRect b = InkBox({80, 0, 160, 30}, kStateFrame[0]);
    ASSERT_FALSE(a.IsEmpty());
    // Both labels use the same text and fonts, so their ink boxes match exactly. The second is 80
    // pixels further right by position plus 5 by offset, and 3 lower.
    EXPECT_EQ(b, (RegionRect{a.left + 85, a.top + 3, a.right + 85, a.bottom + 3}));
}

TEST_F(ButtonDrawing, CheckBoxLabelIsLeftAlignedWithItsFontRemap) {
    struct Case {
        bool checked;
        Action action;
        int32_t colour;  // index into kLabelColors: 0 N, 1 H, 2 P, 3 D
    };
    // Check-box label colours differ from the plain button's. Unchecked normal uses the disabled
    // entry's colour, checked uses the pressed one even when hovered, unchecked pressed uses
    // hover's, and disabled keeps the disabled colour.
    const Case cases[] = {
        {false, Action::kNone, 3},  {true, Action::kNone, 2},    {true, Action::kHover, 2},
        {false, Action::kPress, 1}, {true, Action::kDisable, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "checked " << c.checked << " action " << int(c.action));
        ButtonPage page;
        page.PutImage("box.png", *BoxTexture());
        ISkinButton* box = page.Create(
            std::string(
                R"(<checkbox pt="10,10" size="140,30" texture="box.png" text="IH" offset="0,0" checked=")") +
            (c.checked ? "1" : "0") + "\">" + FourFonts() + "</checkbox>");
        ASSERT_NE(box, nullptr);
        Act(page, *box, c.action);
        const CBitmap& composed = page.Composed();
        // Only the leftmost ink is tracked, starting at INT32_MAX. The scan starts at x 22, just
        // past the 12-pixel box that ends at 21.
        RegionRect ink{INT32_MAX, 0, 0, 0};
        for (int32_t other = 0; other < 4; ++other) {
            bool shows = false;
            for (int32_t y = 10; y < 40; ++y)
                for (int32_t x = 22; x < 150; ++x)
                    if (gfxtest::At(composed, x, y) == kLabelColors[other].pixel) {
                        shows = true;
                        ink.left = std::min(ink.left, x);
                    }
            EXPECT_EQ(shows, other == c.colour) << kLabelColors[other].entry;
        }
        // The label starts 3 pixels after the 12 pixel box (the first stem of "I" is close).
        EXPECT_GE(ink.left, 10 + 12 + 3);
        EXPECT_LE(ink.left, 10 + 12 + 3 + 3);
    }
}

TEST_F(ButtonDrawing, FontIndexPicksTheFaceOfEveryState) {
    ISkinButton* button = page_.Create(
        R"(<buttontext pt="0,0" text="x"><fontD fontName="Arial|Tahoma" fontSize="14"/></buttontext>)");
    ASSERT_NE(button, nullptr);
    struct Case {
        int32_t index;
        const char* family;
    };
    // fontName holds a '|'-separated list and fontIndex picks from it. Index 5 is past the end and
    // falls back to the first name, while the height stays 14 for every state.
    for (const Case& c : {Case{0, "Arial"}, Case{1, "Tahoma"}, Case{5, "Arial"}}) {
        SCOPED_TRACE(c.index);
        page_.Context().fontIndex = c.index;
        for (ButtonState state : {ButtonState::kNormal, ButtonState::kHover, ButtonState::kPressed,
                                  ButtonState::kDisabled}) {
            const ButtonLabelFont font = button->SelectStateFont(state);
            ASSERT_NE(font.font, nullptr);
            EXPECT_EQ(font.font->Description().family, c.family);
            EXPECT_EQ(font.font->Description().height, 14);
        }
    }
}

TEST_F(ButtonDrawing, DisabledEntrysLetterCaseAppliesToLaterLabels) {
    struct Case {
        const char* fonts;
        const wchar_t* initial;
        const wchar_t* later;
    };
    // The disabled entry's fontUpCase converts both the initial text and text set later through
    // WM_SETTEXT, including the accented letter. fontUpCase on fontN alone leaves the text as
    // written.
    const Case cases[] = {
        {R"(<fontD fontName="DejaVu Sans" fontSize="-12" fontUpCase="upper"/>)", L"GO É",
         L"INSTALL É"},
        {R"(<fontD fontName="DejaVu Sans" fontSize="-12" fontUpCase="lower"/>)", L"go é",
         L"install é"},
        // Only the disabled entry's letter case counts.
        {R"(<fontD fontName="DejaVu Sans" fontSize="-12"/><fontN fontName="DejaVu Sans" fontSize="-12" fontUpCase="upper"/>)",
         L"Go é", L"Install é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fonts);
        ButtonPage page;
        ISkinButton* button =
            page.Create(std::string(R"(<buttontext text="Go é">)") + c.fonts + "</buttontext>");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetText(), c.initial);
        const plat::WindowHandle window = *button->GetWindowHandle();
        plat::SendMessage(window, plat::WM_SETTEXT, 0, intptr_t(L"Install é"));
        std::wstring text;
        // WM_GETTEXT here takes a pointer to a std::wstring as lParam and fills it.
        plat::SendMessage(window, plat::WM_GETTEXT, 0, intptr_t(&text));
        EXPECT_EQ(text, c.later);
    }
}

TEST_F(ButtonDrawing, CheckBoxWidthFollowsItsLabelUpToItsSize) {
    page_.PutImage("box.png", *BoxTexture());
    ISkinButton* box = page_.Create(
        R"(<checkbox pt="10,10" size="120,20" texture="box.png" text="" offset="0,0"><fontD fontName="DejaVu Sans" fontSize="-12"/></checkbox>)");
    ASSERT_NE(box, nullptr);
    const plat::WindowHandle window = *box->GetWindowHandle();
    gfx::FontPtr font = gfx::CFont::Create({"DejaVu Sans", -12});
    ASSERT_TRUE(font);
    const int32_t textureWidth = BoxTexture()->Width();
    struct Case {
        const wchar_t* label;
        int32_t width;
    };
    // Worked: an empty label keeps the theme width of 120. "I" gives its measured width plus the
    // box texture width plus a gap of 3, and a long label is capped at 120. Clearing the text
    // again returns to 120, and the window rectangle follows each time.
    const Case cases[] = {
        {L"", 120},
        {L"I", gfx::MeasureText(*font, L"I", true).width + textureWidth + 3},
        {L"A label far longer than the box is wide", 120},
        {L"", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "label of " << std::wstring(c.label).size());
        plat::SendMessage(window, plat::WM_SETTEXT, 0, intptr_t(c.label));
        EXPECT_EQ(box->GetRect(), (ThemeRect{10, 10, 10 + c.width, 30}));
        EXPECT_EQ(plat::GetWindowRect(window), (RegionRect{10, 10, 10 + c.width, 30}));
    }
}

}  // namespace

namespace {

const Pixel kIcon[4] = {Opaque(0, 90, 90), Opaque(0, 100, 100), Opaque(0, 110, 110),
                        Opaque(0, 120, 120)};

TEST_F(ButtonDrawing, IconButtonLaysOutIconAndText) {
    struct Case {
        const char* attributes;
        bool pressed;
        // Expected icon left edge, or -1 for a group layout checked by its order.
        int32_t iconLeft;
        bool iconFirst;
    };
    // With iconAlign, the icon sits at the border: 4 on the left, 80 − 4 − 6 = 70 on the right,
    // and one pixel further right when pressed. Without it, textAlign right puts the icon first,
    // while left or nothing puts the text first.
    const Case cases[] = {
        {R"(iconAlign="left")", false, 4, true},
        {R"(iconAlign="right")", false, 80 - 4 - 6, false},
        {R"(iconAlign="left")", true, 5, true},
        {R"(textAlign="right")", false, -1, true},
        {R"(textAlign="left")", false, -1, false},
        {"", false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.attributes << (c.pressed ? " pressed" : ""));
        ButtonPage page;
        page.PutImage("btn.png", *Strip(StateFrames(80, 20)));
        std::vector<BitmapPtr> icons;
        for (const Pixel& p : kIcon)
            icons.push_back(SolidFrame(6, 6, p));
        page.PutImage("icons.png", *Strip(icons));
        ISkinButton* button = page.Create(
            std::string(R"(<buttonicontext pt="0,0" texture="btn.png" textureIcon="icons.png" )"
                        R"(iconBorder="4" offset="0,0" text="IH" )") +
            c.attributes + ">" + FourFonts("-12") + "</buttonicontext>");
        ASSERT_NE(button, nullptr);
        const int32_t state = c.pressed ? 2 : 0;
        // Pressing at (1,1) with no prior hover selects state 2, the pressed frame and icon.
        if (c.pressed) {
            ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 1, 1));
        }
        const CBitmap& composed = page.Composed();
        const RegionRect area{0, 0, 80, 20};
        // The icon is found by its exact colour. Worked: (20 − 6) / 2 = 7 gives the unpressed top.
        const RegionRect icon = BoxOf(composed, area, kIcon[state], true);
        ASSERT_EQ(icon.Width(), 6);
        // Vertically centred, one pixel lower when pressed.
        EXPECT_EQ(icon.top, 7 + (c.pressed ? 1 : 0));
        // The label's ink: neither frame nor icon.
        RegionRect text{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                const Pixel p = gfxtest::At(composed, x, y);
                // Label ink is every pixel that is neither frame nor icon colour, so anti-aliased
                // edges count too.
                if (p != kStateFrame[state] && p != kIcon[state]) {
                    text.left = std::min(text.left, x);
                    text.right = std::max(text.right, x + 1);
                }
            }
        ASSERT_LT(text.left, text.right);
        if (c.iconLeft >= 0) {
            EXPECT_EQ(icon.left, c.iconLeft);
            // The text is centred in the whole width.
            EXPECT_NEAR((text.left + text.right) / 2.0, 40.0 + (c.pressed ? 1 : 0), 2.0);
            continue;
        }
        // Side by side with the gap between them, the pair centred in the width less the border.
        if (c.iconFirst) {
            // The gap between icon and text equals iconBorder (4), with up to 2 pixels more for
            // glyph bearings.
            EXPECT_GE(text.left, icon.right + 4);
            EXPECT_LE(text.left, icon.right + 4 + 2);
        } else {
            EXPECT_LE(text.right, icon.left - 4);
            EXPECT_GE(text.right, icon.left - 4 - 2);
        }
        const int32_t groupLeft = std::min(icon.left, text.left);
        const int32_t groupRight = std::max(icon.right, text.right);
        // Worked: the width less the 4-pixel border is 76, whose centre is 38.
        EXPECT_NEAR((groupLeft + groupRight) / 2.0, 38.0, 2.0);
    }
}

}  // namespace

namespace {

TEST_F(ButtonDrawing, ImageButtonShowsTheLabelPictureOfItsStateCentred) {
    // Label strips with 4 and with 2 frames: the shorter one has no picture for the pressed state.
    for (const size_t labelFrames : {size_t(4), size_t(2)}) {
        SCOPED_TRACE(labelFrames);
        ButtonPage page;
        page.PutImage("btn.png", *Strip(StateFrames()));
        std::vector<BitmapPtr> labels;
        for (size_t i = 0; i < labelFrames; ++i)
            labels.push_back(SolidFrame(4, 2, kIcon[i]));
        page.PutImage("label.png", *Strip(labels));
        // Here "text" names an image in the archive, and that image is drawn as the label.
        ISkinButton* button =
            page.Create(R"(<button pt="0,0" texture="btn.png" text="label.png"/>)");
        ASSERT_NE(button, nullptr);
        // Worked: the 4 x 2 label centred in the 20 x 10 button starts at ((20 − 4) / 2, (10 − 2)
        // / 2) = (8,4). The pressed expectation uses the same box, so this label does not shift
        // when pressed.
        const RegionRect centre{8, 4, 12, 6};
        EXPECT_EQ(BoxOf(page.Composed(), {0, 0, 20, 10}, kIcon[0], true), centre);
        ASSERT_TRUE(page.Backend().MouseMove(page.Top(), 1, 1));
        EXPECT_EQ(BoxOf(page.Composed(), {0, 0, 20, 10}, kIcon[1], true), centre);
        ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 1, 1));
        // A state the label image has no picture for shows the frame alone.
        EXPECT_EQ(BoxOf(page.Composed(), {0, 0, 20, 10}, kStateFrame[2], false),
                  labelFrames == 4 ? centre : RegionRect{});
    }
}

}  // namespace
