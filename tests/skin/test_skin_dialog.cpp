// Building the dialog from a theme, page switches (shape, size, controls, step label) and the
// painted background.
#include "skin/skin_dialog.h"

#include <gtest/gtest.h>

#include "tests/skin/skin_dialog_fixture.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace skintest {
namespace {

// Fully opaque, so every pixel painted with it lies inside a page's shape; the paint test reads
// its red channel back from a background pixel.
constexpr Rgba kOpaqueRed{200, 0, 0, 255};

// Adds the two page backgrounds that themes name as p3.png and p5.png; tests that need other
// images put them into archive_ themselves.
class SkinDialog : public SkinDialogFixture {
protected:
    void SetUp() override {
        // Page 3: 60 x 40 with a transparent strip on its left 10 columns.
        archive_.Put("theme\\p3.png", MakePng(60, 40, [](uint32_t x, uint32_t) {
                         // Columns 0 to 9 have alpha 0 and fall outside the shape, so page 3's
                         // shape is the single rectangle {10, 0, 60, 40}.
                         return x < 10 ? Rgba{0, 0, 0, 0} : kOpaqueRed;
                     }));
        // Solid and opaque, so page 5's shape is its whole 30 x 20 rectangle.
        archive_.Put("theme\\p5.png", SolidPng(30, 20, {0, 0, 200, 255}));
    }
};

// Each theme lacks one required part or holds one bad value, and the error text must contain the
// given fragment: a step without num, a num that is not a number, or a control with nowindow="1"
// whose window cannot be made.
TEST_F(SkinDialog, ThemeStructureErrorsStopTheCreation) {
    const struct {
        std::string theme;
        const char* error;
    } cases[] = {
        {R"(<config><forms><step num="1"/></forms></config>)", "theme: config/common"},
        {R"(<config><common/><forms><step num="1"/></forms></config>)",
         "theme: config/common/region"},
        {R"(<config><common><region/></common></config>)", "theme: config/forms"},
        {Theme(R"(<text_caption pt="0,0"/>)"), "theme: config/forms/step"},
        {Theme(R"(<step num="1"/><step img="p5.png"/>)"), "config/forms/step 2 has no num"},
        {Theme(R"(<step num="x1"/>)"), "config/forms/step 1 has no num"},
        {Theme(R"(<step num="1"><button func="agree"/></step>
                  <step num="2"><button func="agree" nowindow="1"/></step>)"),
         "window of control \"agree\" on page 2 could not be created"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The theme is streamed with a failure so the failing case can be told apart.
        EXPECT_FALSE(Create(c.theme, &error)) << c.theme;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Nothing of a failed dialog is left behind.
        EXPECT_EQ(Window(), plat::kNoWindow);
        // A failed creation leaves no pages behind, so showing page 1 must fail too.
        EXPECT_EQ(dialog_->FormCount(), 0u);
        EXPECT_FALSE(dialog_->ShowForm(1, 0));
    }
}

TEST_F(SkinDialog, NoDisplayIsAnError) {
    plat::IDisplay* display = plat::GetThreadDisplay();
    // The display is put back right after Create so that later tests still run with one.
    plat::SetThreadDisplay(nullptr);
    std::string error;
    EXPECT_FALSE(Create(Theme(R"(<step num="1" img="p5.png"/>)"), &error));
    plat::SetThreadDisplay(display);
    EXPECT_NE(error.find("display"), std::string::npos) << error;
}

// The ramp puts one alpha value in each column, so the first shown column tells where the
// threshold falls.
TEST_F(SkinDialog, AlphaSenseSetsTheShapeThreshold) {
    // One row whose alpha climbs: 0, 49, 50, 99, 100, 255.
    const uint8_t alphas[] = {0, 49, 50, 99, 100, 255};
    archive_.Put("theme\\ramp.png", MakePng(6, 1, [&](uint32_t x, uint32_t) {
                     return Rgba{10, 10, 10, alphas[x]};
                 }));
    const struct {
        const char* region;
        int32_t firstShown;  // the shape is [firstShown, 6) x [0, 1)
    } cases[] = {
        {R"(<region/>)", 2},
        {R"(<region useAlpha="1" alphaSense="300"/>)", 2},
        {R"(<region alphaSense="-1"/>)", 2},
        {R"(<region alphaSense="abc"/>)", 2},
        {R"(<region alphaSense="100"/>)", 4},
        {R"(<region alphaSense="0x63"/>)", 3},
        {R"(<region alphaSense="0"/>)", 0},
        {R"(<region useAlpha="0" alphaSense="100"/>)", 0},
    };
    for (const auto& c : cases) {
        // Each case builds the dialog again with only its region element changed.
        ASSERT_TRUE(Create(Theme(R"(<step num="1" img="ramp.png"/>)", c.region))) << c.region;
        ASSERT_TRUE(dialog_->ShowForm(1, 0));
        // Traced: no alphaSense, or one that is out of range (300, -1) or not a number, starts the
        // shape at x = 2 (alpha 50); "100" starts it at x = 4; "0x63" is read as hex 99 and starts
        // it at x = 3; "0" keeps alpha 0 too; useAlpha="0" keeps the whole row whatever alphaSense
        // says.
        EXPECT_EQ(Shape(), (std::vector<RegionRect>{{c.firstShown, 0, 6, 1}})) << c.region;
    }
}

// With a 70 x 50 background only size2 survives as variant 0, because the list stops at size3's
// bad separator.
TEST_F(SkinDialog, SizeVariantsSkipWhatTheBackgroundCannotHoldAndEndAtABadOne) {
    archive_.Put("theme\\big.png", SolidPng(70, 50, kOpaqueRed));
    // size0 is larger than the background, size1 has no height: both skipped; size2 is read;
    // size3 ends the list, so size4 never counts.
    ASSERT_TRUE(Create(Theme(R"(<step num="1" img="big.png" size0="80,60" size1="40,0"
                                 size2="40,30" size3="10;20" size4="20,20"/>)")));
    ISkinForm* form = dialog_->Form(0);
    // No variant has been shown yet and index 5 matches none, so the page takes the background's
    // full 70 x 50.
    ASSERT_TRUE(dialog_->ShowForm(1, 5));  // no such variant: the background's size
    EXPECT_EQ(form->GetSize(), (ThemePair{70, 50}));
    ASSERT_TRUE(dialog_->ShowForm(1, 0));
    EXPECT_EQ(form->GetSize(), (ThemePair{40, 30}));
    EXPECT_EQ(WindowRect().Width(), 40);
    EXPECT_EQ(WindowRect().Height(), 30);
    EXPECT_EQ(Shape(), (std::vector<RegionRect>{{0, 0, 40, 30}}));
    // An index past the variants keeps the variant shown.
    ASSERT_TRUE(dialog_->ShowForm(1, 1));
    EXPECT_EQ(form->GetSize(), (ThemePair{40, 30}));
    EXPECT_EQ(WindowRect().Width(), 40);
}

TEST_F(SkinDialog, PageSwitchesRestoreEachPagesShapeAndSize) {
    // The work area is 1000 x 800 at (100, 50), so the 60 x 40 page 3 centres at 100 + (1000 - 60)
    // / 2 = 570 and 50 + (800 - 40) / 2 = 430.
    backend_.SetWorkArea({100, 50, 1100, 850});
    ASSERT_TRUE(Create(Theme(R"(<step num="3" img="p3.png"/><step num="5" img="p5.png"/>)")));
    // No step has num 4, so the call fails and no page becomes current.
    EXPECT_FALSE(dialog_->ShowForm(4, 0));
    EXPECT_EQ(dialog_->CurrentForm(), -1);

    ASSERT_TRUE(dialog_->ShowForm(3, 0));
    // Centred on the work area the first time.
    EXPECT_EQ(WindowRect(), (RegionRect{570, 430, 630, 470}));
    const std::vector<RegionRect> page3Shape{{10, 0, 60, 40}};
    EXPECT_EQ(Shape(), page3Shape);

    ASSERT_TRUE(dialog_->ShowForm(5, 0));
    // Page 5 keeps the top-left corner (570, 430) and shrinks to 30 x 20; it is not centred again.
    EXPECT_EQ(WindowRect(), (RegionRect{570, 430, 600, 450}));
    EXPECT_EQ(Shape(), (std::vector<RegionRect>{{0, 0, 30, 20}}));

    ASSERT_TRUE(dialog_->ShowForm(3, 0));
    EXPECT_EQ(WindowRect(), (RegionRect{570, 430, 630, 470}));
    EXPECT_EQ(Shape(), page3Shape);
    EXPECT_EQ(dialog_->CurrentForm(), 3);

    // An unknown page changes nothing.
    EXPECT_FALSE(dialog_->ShowForm(9, 0));
    EXPECT_EQ(dialog_->CurrentForm(), 3);
    // The failed switch leaves page 3's rectangle as it was.
    EXPECT_EQ(WindowRect(), (RegionRect{570, 430, 630, 470}));
}

TEST_F(SkinDialog, PaintsTheBackgroundAndKeepsTheDownStripAtTheBottom) {
    // Each row's red tells which background row a pixel came from.
    archive_.Put("theme\\rows.png", MakePng(20, 40, [](uint32_t, uint32_t y) {
                     // Row y gets red y * 5, so a painted pixel's red value names its source row:
                     // red 175 means row 35.
                     return Rgba{uint8_t(y * 5), 0, 0, 255};
                 }));
    ASSERT_TRUE(Create(Theme(R"(<step num="1" img="rows.png" down="5" size0="20,20"/>
                                <step num="2" img="rows.png" size0="20,20"/>)")));
    ASSERT_TRUE(dialog_->ShowForm(1, 0));
    plat::ShowWindow(Window(), true);
    for (int32_t y = 0; y < 20; ++y) {
        // With down="5" and a 20-row page, rows 0 to 14 come from the top of the background and
        // rows 15 to 19 from its last five rows, 35 to 39, which is y + 20.
        const int32_t sourceRow = y < 15 ? y : y + 20;
        // Byte 2 of a presented pixel is red and byte 3 is alpha.
        EXPECT_EQ(FramePixel(7, y)[2], sourceRow * 5) << "row " << y;
        EXPECT_EQ(FramePixel(7, y)[3], 255);
    }
    // Without a strip the page is the background's top.
    ASSERT_TRUE(dialog_->ShowForm(2, 0));
    // Page 2 has no strip, so its bottom row 19 shows background row 19 (red 95).
    EXPECT_EQ(FramePixel(3, 19)[2], 19 * 5);
}

TEST_F(SkinDialog, ShowsOnlyTheCurrentPagesControlsByTheirFlags) {
    ASSERT_TRUE(Create(Theme(R"(
        <step num="1" img="p3.png">
          <button func="agree" pt="20,5" size="10,10"/>
          <button func="disagree" pt="35,5" size="10,10" visible="0"/>
          <comment_like_unknown func="next"/>
          <button func="back" fail="1"/>
        </step>
        <step num="2" img="p5.png"><text func="folder" pt="0,0" size="5,5"/></step>)")));
    // Only agree and disagree count: the unknown element makes no control and back, with fail="1",
    // does not load.
    ASSERT_EQ(dialog_->Form(0)->GetControlCount(), 2u);
    EXPECT_EQ(dialog_->FindControl(12350), nullptr);  // an unknown element makes nothing
    EXPECT_EQ(dialog_->FindControl(12349), nullptr);  // a failed load is dropped
    EXPECT_EQ(dialog_->FindControl(99999), nullptr);

    TestControl* agree = Control(12348);
    TestControl* disagree = Control(12347);
    TestControl* folder = Control(12409);
    ASSERT_TRUE(agree && disagree && folder);

    ASSERT_TRUE(dialog_->ShowForm(1, 0));
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(agree)));
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(disagree)));
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(folder)));

    disagree->SetVisible(true);
    // SetVisible only records the flag; it is applied when a page is next shown.
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(disagree)));  // the flag waits for a switch
    ASSERT_TRUE(dialog_->ShowForm(2, 0));
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(agree)));
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(folder)));
    ASSERT_TRUE(dialog_->ShowForm(1, 0));
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(disagree)));

    // A control of a page not shown is still found by its identifier.
    EXPECT_EQ(dialog_->FindControl(12409), folder);
    // A control drawn over the background.
    plat::ShowWindow(Window(), true);
    // Agree covers (20, 5) to (30, 15), so (25, 10) shows the control's colour while (15, 10)
    // shows page 3's red background.
    EXPECT_EQ(FramePixel(25, 10)[1], kControlColor.g);
    EXPECT_EQ(FramePixel(15, 10)[2], kOpaqueRed.red);
}

TEST_F(SkinDialog, StepLabelShowsTheStepOfThePageAndTheTotal) {
    version_ = L"v1.0.0.1";
    ASSERT_TRUE(Create(Theme(R"(
        <step num="1" img="p5.png"/><step num="2" img="p5.png"/><step num="3" img="p5.png"/>
        <sprite_stepbg pt="1,1" size="8,4"/>
        <text_caption pt="0,0" size="10,5"/>
        <text_step pt="2,2" size="6,3"/>
        <text_version pt="20,15" size="10,5"/>)")));
    TestControl* step = AsTest(dialog_->StepLabel());
    TestControl* background = AsTest(dialog_->StepBackground());
    TestControl* caption = AsTest(dialog_->CaptionLabel());
    TestControl* version = AsTest(dialog_->VersionLabel());
    ASSERT_TRUE(step && background && caption && version);
    EXPECT_EQ(caption->text, L"Demo Setup");
    EXPECT_EQ(version->text, L"v1.0.0.1");
    // The step label's pt 2,2 and size 6,3 give the window rectangle (2, 2) to (8, 5).
    EXPECT_EQ(plat::GetWindowRect(WindowOf(step)), (RegionRect{2, 2, 8, 5}));
    EXPECT_EQ(plat::GetWindowTitle(Window()), L"Demo Game");

    dialog_->SetStepTotal(5);
    dialog_->SetStepNumber(2, 2);
    // The theme has three pages, so page 0 is outside them and so is page 4, which the next call
    // uses.
    dialog_->SetStepNumber(0, 7);  // outside the pages: ignored
    dialog_->SetStepNumber(4, 7);
    ASSERT_TRUE(dialog_->ShowForm(2, 0));
    // Page 2's step 2 and the total of 5 form the label; showing it also puts the focus on the
    // caption.
    EXPECT_EQ(step->text, L"STEP 2/5");
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(step)));
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(background)));
    EXPECT_EQ(plat::GetFocus(), WindowOf(caption));

    // Page 1 never got a step number, so both the label and its background hide.
    ASSERT_TRUE(dialog_->ShowForm(1, 0));  // no step number
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(step)));
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(background)));

    dialog_->SetStepTextHidden(true);
    ASSERT_TRUE(dialog_->ShowForm(2, 0));
    EXPECT_FALSE(plat::IsWindowVisible(WindowOf(step)));
    // SetStepTextHidden hides only the step label; the caption and the version stay shown.
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(caption)));
    EXPECT_TRUE(plat::IsWindowVisible(WindowOf(version)));
}

TEST_F(SkinDialog, DialogLevelObjectsAreOptional) {
    // No version text: no version label even when the theme has one; a label that does not load
    // is dropped.
    ASSERT_TRUE(Create(Theme(R"(<step num="1" img="p5.png"/><text_version/>
                                <text_caption fail="1"/>)")));
    // version_ is left empty here, so the text_version element makes no label; the caption that
    // fails to load leaves no caption either.
    EXPECT_EQ(dialog_->VersionLabel(), nullptr);
    EXPECT_EQ(dialog_->CaptionLabel(), nullptr);
    EXPECT_EQ(dialog_->StepLabel(), nullptr);
    // With no step label at all, setting a step number and showing the page still work.
    dialog_->SetStepNumber(1, 1);
    EXPECT_TRUE(dialog_->ShowForm(1, 0));
}

TEST_F(SkinDialog, DestroyReleasesPagesAndLabelsAndEndsTheWindow) {
    ASSERT_TRUE(Create(Theme(R"(<step num="1" img="p5.png"><button func="agree"/></step>
                                <text_caption/><text_step/>)",
                             R"(<region/>)", R"(<animation use="1"/>)")));
    TestControl* agree = Control(12348);
    TestControl* caption = AsTest(dialog_->CaptionLabel());
    TestControl* step = AsTest(dialog_->StepLabel());
    ASSERT_TRUE(agree && caption && step);
    const plat::WindowHandle window = Window();
    const plat::WindowHandle agreeWindow = WindowOf(agree);
    dialog_->Destroy();
    // Destroy releases each page control and each label exactly once and destroys their windows
    // along with the dialog's own.
    EXPECT_EQ(agree->releases, 1);
    EXPECT_EQ(caption->releases, 1);
    EXPECT_EQ(step->releases, 1);
    EXPECT_EQ(Window(), plat::kNoWindow);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_FALSE(plat::IsWindow(agreeWindow));
    EXPECT_FALSE(dialog_->ShowForm(1, 0));
    // The animation timer was on, and advancing the clock after Destroy must still succeed.
    ASSERT_TRUE(backend_.AdvanceClock(100));
}

}  // namespace
}  // namespace skintest
