/*
 * Drives CSkinListBox and its scroll bar through the test backend's mouse, clock and window
 * messages, then checks the dialog's pixels. A list shows whole rows from its top line. The bar's
 * position mirrors that top line and changes with the wheel, a thumb drag, held arrows and track
 * clicks. The tests also cover when the bar shows, list messages that insert and read rows, double
 * clicks on the bar and on rows, and the selected row's picture. They check what Load requires of
 * the font and the scroll definition, and which element names the factory accepts.
 */
#include "skin/skin_list_box.h"

#include <algorithm>
#include <memory>

#include "skin/rich_text_layout.h"
#include "skin/skin_factory.h"
#include "tests/skin/skin_control_fixture.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

using skintest::kWhite;
using skintest::Rgba;

// Each state gets its own colour, so a sampled pixel tells which frame the bar drew.
constexpr Rgba kUpNormal{10, 10, 200}, kUpHover{11, 11, 200}, kUpPressed{20, 20, 250};
constexpr Rgba kDownNormal{10, 200, 10}, kDownHover{11, 200, 11}, kDownPressed{20, 250, 20};
constexpr Rgba kTrack{90, 90, 90}, kThumb{30, 30, 30};
constexpr Rgba kItemPicture{200, 0, 0};

// The list: at (10, 10), 100 x 170, rows of 17 pixels (font size -12): 10 rows a page. Its bar:
// at (110, 10): up button 10, track 50, down button 10; thumb 10, so 40 pixels of travel.
constexpr int32_t kListX = 10, kListY = 10, kListW = 100, kRowH = 17, kRowsPerPage = 10;
// With 30 lines and 10 per page the top ranges from 0 to 20, so one line moves the thumb 40 / 20 =
// 2 pixels.
constexpr int32_t kBarX = 110, kBarY = 10, kTrackTop = 10, kTrackH = 50;

class ListBox : public skintest::SkinControlTest {
protected:
    // scroll.png stacks eight frames from top to bottom: three states of each arrow, the track,
    // then the thumb. seven.png is the same without the thumb frame and serves as a broken
    // definition.
    ListBox() {
        Put("scroll.png", skintest::StackedTexture({{10, 10, kUpNormal},
                                                    {10, 10, kUpHover},
                                                    {10, 10, kUpPressed},
                                                    {10, 10, kDownNormal},
                                                    {10, 10, kDownHover},
                                                    {10, 10, kDownPressed},
                                                    {10, kTrackH, kTrack},
                                                    {10, 10, kThumb}},
                                                   {255, 0, 255}));
        Put("seven.png", skintest::StackedTexture({{10, 10, kUpNormal},
                                                   {10, 10, kUpHover},
                                                   {10, 10, kUpPressed},
                                                   {10, 10, kDownNormal},
                                                   {10, 10, kDownHover},
                                                   {10, 10, kDownPressed},
                                                   {10, kTrackH, kTrack}},
                                                  {255, 0, 255}));
        // The row picture is 20 high, above the font's 17, which the selected-row test relies on.
        Put("item.png", skintest::SolidPng(kListW, 20, kItemPicture));
        Put("up.png", skintest::SolidPng(10, 10, kUpNormal));
        Put("down.png", skintest::SolidPng(10, 10, kDownNormal));
        Put("track.png", skintest::SolidPng(10, kTrackH, kTrack));
        Put("thumb.png", skintest::SolidPng(10, 10, kThumb));
    }

    static std::string ListXml(const std::string& attributes, const std::string& children) {
        return "<listbox pt=\"10,10\" size=\"100,170\" fontName=\"DejaVu Sans\" fontSize=\"-12\" "
               "fontColor=\"0,0,0\" " +
               attributes + ">" + children + "</listbox>";
    }
    // The bar sits at x 110, the list's right edge.
    static constexpr const char* kScroll = "<scroll pt=\"110,10\" texture=\"scroll.png\"/>";

    std::unique_ptr<CSkinListBox> Make(const std::string& attributes = "",
                                       const std::string& children = kScroll) {
        auto list = std::make_unique<CSkinListBox>(context);
        EXPECT_TRUE(list->Load(Parse(ListXml(attributes, children)), nullptr));
        EXPECT_TRUE(list->CreateControlWindow(dialog, 21));
        return list;
    }

    // Lines "line 0", "", "line 2", "", ...: text on even lines only.
    static void Fill(CSkinListBox& list, int32_t count) {
        // Alternating text and empty lines makes the inked pattern flip with each line scrolled,
        // so the top line can be read from pixels.
        for (int32_t i = 0; i < count; ++i)
            list.InsertRow(i, i % 2 == 0 ? L"line " + std::to_wstring(i) : L"");
    }

    // Which of the page's rows show ink, as a string of '#' and '.'.
    std::string InkedRows() {
        // A row counts as inked if any pixel in its 17-pixel band differs from white.
        std::string rows;
        for (int32_t r = 0; r < kRowsPerPage; ++r) {
            const RegionRect band{kListX, kListY + r * kRowH, kListX + kListW,
                                  kListY + (r + 1) * kRowH};
            rows += AnyPixelOtherThan(dialog, band, kWhite) ? '#' : '.';
        }
        return rows;
    }

    // Samples the bar's middle column, 5 pixels in, with y measured from the top of the bar.
    Rgba ThumbPixelAt(int32_t y) { return PixelAt(dialog, kBarX + 5, kBarY + y); }
    bool BarShown(CSkinListBox& list) {
        return plat::IsWindowVisible(*list.ScrollBar()->GetWindowHandle());
    }
    void ClickBar(int32_t y) {
        ASSERT_TRUE(backend.MouseDown(dialog, kBarX + 5, kBarY + y));
        ASSERT_TRUE(backend.MouseUp(dialog, kBarX + 5, kBarY + y));
    }
};

// At top 0 the thumb fills the first 10 track pixels. At top 1 it starts 2 pixels down. At top 20
// it rests at the bottom, so track pixel 49 is thumb and track pixel 39 is track.
TEST_F(ListBox, PaintsTheLinesFromTheFirstVisibleOneAndTheThumbAtThePosition) {
    auto list = Make();
    Fill(*list, 30);
    EXPECT_EQ(list->RowHeight(), kRowH);
    EXPECT_EQ(list->RowsPerPage(), kRowsPerPage);
    EXPECT_EQ(InkedRows(), "#.#.#.#.#.");
    // Nothing is drawn below the last whole row.
    EXPECT_FALSE(
        AnyPixelOtherThan(dialog, {kListX, kListY + 170, kListX + kListW, kListY + 200}, kWhite));
    ASSERT_TRUE(BarShown(*list));
    EXPECT_EQ(ThumbPixelAt(kTrackTop), kThumb);
    EXPECT_EQ(ThumbPixelAt(kTrackTop + 10), kTrack);
    EXPECT_EQ(ThumbPixelAt(0), kUpNormal);
    EXPECT_EQ(ThumbPixelAt(kTrackTop + kTrackH), kDownNormal);

    list->SetTop(1, true);
    EXPECT_EQ(InkedRows(), ".#.#.#.#.#");
    EXPECT_EQ(ThumbPixelAt(kTrackTop + 2), kThumb);  // 1 of 20: 2 of 40 pixels
    EXPECT_EQ(ThumbPixelAt(kTrackTop + 1), kTrack);

    list->SetTop(20, true);
    EXPECT_EQ(InkedRows(), "#.#.#.#.#.");
    EXPECT_EQ(ThumbPixelAt(kTrackTop + kTrackH - 1), kThumb);
    EXPECT_EQ(ThumbPixelAt(kTrackTop + kTrackH - 11), kTrack);
}

TEST_F(ListBox, TheWheelScrollsThreeLinesWithinTheRange) {
    auto list = Make();
    Fill(*list, 30);
    const plat::WindowHandle window = *list->GetWindowHandle();
    list->SetTop(18, true);
    // The wheel delta sits in the high word. -120 scrolls down three lines, and 18 + 3 = 21 is
    // clamped to the last top of 20; +120 then goes up three lines to 17, and the bar follows.
    plat::SendMessage(window, plat::WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0);
    EXPECT_EQ(list->Top(), 20);
    EXPECT_EQ(list->ScrollBar()->Position(), 20);
    plat::SendMessage(window, plat::WM_MOUSEWHEEL, uintptr_t(120) << 16, 0);
    EXPECT_EQ(list->Top(), 17);
    EXPECT_EQ(list->ScrollBar()->Position(), 17);
}

TEST_F(ListBox, DraggingTheThumbHalfWayShowsLineTen) {
    auto list = Make();
    Fill(*list, 30);
    const plat::WindowHandle bar = *list->ScrollBar()->GetWindowHandle();
    // The press lands 5 pixels into the thumb and starts a drag, and focus moves to the list.
    ASSERT_TRUE(backend.MouseDown(dialog, kBarX + 5, kBarY + kTrackTop + 5));
    EXPECT_EQ(list->ScrollBar()->ActivePart(), CSkinScrollBar::kThumbDrag);
    EXPECT_EQ(plat::GetFocus(), *list->GetWindowHandle());
    // A 20-pixel move is half of the 40-pixel travel: the top becomes 20 * 20 / 40 = 10.
    ASSERT_TRUE(backend.MouseMove(dialog, kBarX + 5, kBarY + kTrackTop + 5 + 20));
    // The list follows at once; the thumb stays where the mouse put it.
    EXPECT_EQ(list->Top(), 10);
    EXPECT_EQ(list->ScrollBar()->ThumbTop(), kTrackTop + 20);
    EXPECT_EQ(ThumbPixelAt(kTrackTop + 20), kThumb);
    // Beyond the track the thumb stops at its end.
    ASSERT_TRUE(backend.MouseMove(dialog, kBarX + 5, kBarY + kTrackTop + kTrackH - 1));
    EXPECT_EQ(list->ScrollBar()->ThumbTop(), kTrackTop + kTrackH - 10);
    EXPECT_EQ(list->Top(), 20);
    ASSERT_TRUE(backend.MouseMove(dialog, kBarX + 5, kBarY + kTrackTop + 5 + 20));
    // The release ends the drag where the thumb is, clears the active part and gives up capture.
    ASSERT_TRUE(backend.MouseUp(dialog, kBarX + 5, kBarY + kTrackTop + 5 + 20));
    EXPECT_EQ(list->Top(), 10);
    EXPECT_EQ(list->ScrollBar()->Position(), 10);
    EXPECT_EQ(list->ScrollBar()->ActivePart(), CSkinScrollBar::kNoPart);
    EXPECT_NE(plat::GetCapture(), bar);
    EXPECT_EQ(InkedRows(), "#.#.#.#.#.");
}

TEST_F(ListBox, HoldingAnArrowScrollsAtOnceAndEvery100Ms) {
    auto list = Make();
    Fill(*list, 30);
    // The down arrow covers bar y 60 to 70. The press scrolls one line at once, then one more per
    // 100 ms held: 99 ms adds nothing, 100 ms gives 2, and 200 ms more gives 4.
    ASSERT_TRUE(backend.MouseDown(dialog, kBarX + 5, kBarY + kTrackTop + kTrackH + 5));
    EXPECT_EQ(list->Top(), 1);
    EXPECT_EQ(ThumbPixelAt(kTrackTop + kTrackH + 5), kDownPressed);
    ASSERT_TRUE(backend.AdvanceClock(99));
    EXPECT_EQ(list->Top(), 1);
    ASSERT_TRUE(backend.AdvanceClock(1));
    EXPECT_EQ(list->Top(), 2);
    ASSERT_TRUE(backend.AdvanceClock(200));
    EXPECT_EQ(list->Top(), 4);
    // Off the button the repeat pauses; back on it, it goes on.
    ASSERT_TRUE(backend.MouseMove(dialog, kBarX + 5, kBarY + 5));
    ASSERT_TRUE(backend.AdvanceClock(300));
    EXPECT_EQ(list->Top(), 4);
    ASSERT_TRUE(backend.MouseMove(dialog, kBarX + 5, kBarY + kTrackTop + kTrackH + 5));
    ASSERT_TRUE(backend.AdvanceClock(100));
    EXPECT_EQ(list->Top(), 5);
    ASSERT_TRUE(backend.MouseUp(dialog, kBarX + 5, kBarY + kTrackTop + kTrackH + 5));
    ASSERT_TRUE(backend.AdvanceClock(500));
    EXPECT_EQ(list->Top(), 5);
    EXPECT_EQ(list->ScrollBar()->Position(), 5);
    EXPECT_EQ(ThumbPixelAt(kTrackTop + kTrackH + 5), kDownNormal);

    ClickBar(5);  // up button
    EXPECT_EQ(list->Top(), 4);
    // Top 4 puts the thumb 8 pixels down, at bar y 18 to 28, so y 58 is below it and pages down 10
    // lines to 14. The thumb then sits at y 38 to 48, and y 11 is above it.
    ClickBar(kTrackTop + kTrackH - 2);  // track below the thumb: a page down
    EXPECT_EQ(list->Top(), 14);
    ClickBar(kTrackTop + 1);  // track above the thumb: a page up
    EXPECT_EQ(list->Top(), 4);
}

// Ten lines fill the page exactly and need no bar; an eleventh line brings it up.
TEST_F(ListBox, TheBarShowsOnlyWhenLinesDoNotFitAndTheListShows) {
    auto list = Make();
    Fill(*list, kRowsPerPage);
    EXPECT_FALSE(BarShown(*list));
    list->InsertRow(kRowsPerPage, L"one more");
    EXPECT_TRUE(BarShown(*list));
    list->SetTop(1, true);

    const plat::WindowHandle window = *list->GetWindowHandle();
    // Hiding the list hides the bar too, and showing the list brings the bar back.
    plat::ShowWindow(window, false);
    EXPECT_FALSE(BarShown(*list));
    plat::ShowWindow(window, true);
    EXPECT_TRUE(BarShown(*list));

    // Deleting all rows returns 1, empties the list, resets the top to 0 and hides the bar again.
    EXPECT_EQ(plat::SendMessage(window, LVM_DELETEALLITEMS, 0, 0), 1);
    EXPECT_FALSE(BarShown(*list));
    EXPECT_EQ(list->Top(), 0);
    EXPECT_EQ(plat::SendMessage(window, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(InkedRows(), "..........");

    // Lines added while the list is hidden leave the bar hidden until the list shows.
    plat::ShowWindow(window, false);
    Fill(*list, 30);
    EXPECT_FALSE(BarShown(*list));
    plat::ShowWindow(window, true);
    EXPECT_TRUE(BarShown(*list));
}

TEST_F(ListBox, RichTextRowsAndListMessagesFillTheLines) {
    auto list = Make();
    // The two paragraphs give at least two rows, and the words of each are found as row text
    // below.
    LayoutRichText(*list, "<p>first words</p><p>second</p>", 40);
    ASSERT_GE(list->RowCount(), 2);
    const plat::WindowHandle window = *list->GetWindowHandle();
    const int32_t before = list->RowCount();
    // Index 999 is past the end, so the row is appended and the insert returns the old row count
    // as its index.
    EXPECT_EQ(plat::SendMessage(window, LVM_INSERTITEMW, 999, intptr_t(L"last")), before);
    std::wstring text;
    // Reading the last row returns its length, 4. An index past the end returns -1, and so does an
    // insert with no text.
    EXPECT_EQ(plat::SendMessage(window, LVM_GETITEMTEXTW, uintptr_t(list->RowCount() - 1),
                                intptr_t(&text)),
              4);
    EXPECT_EQ(text, L"last");
    EXPECT_EQ(plat::SendMessage(window, LVM_GETITEMTEXTW, 999, intptr_t(&text)), -1);
    EXPECT_EQ(plat::SendMessage(window, LVM_INSERTITEMW, 0, 0), -1);
    EXPECT_NE(std::find(list->Rows().begin(), list->Rows().end(), L"first words"),
              list->Rows().end());
    EXPECT_NE(std::find(list->Rows().begin(), list->Rows().end(), L"second"), list->Rows().end());
}

// Each case runs on a new list. The second click comes within the double-click time yet must act
// like a single click: two lines down in one case, two pages from 0 to 10 to 20 in the other, 20
// being the last possible top.
TEST_F(ListBox, AQuickSecondClickOnTheBarActsAgainLikeTheFirst) {
    struct Case {
        const char* what;
        int32_t y;  // in the bar
        int32_t top;
    };
    const Case cases[] = {
        {"down button: two lines", kTrackTop + kTrackH + 5, 2},
        {"track below the thumb: two pages, held at the end", kTrackTop + kTrackH - 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = Make();
        Fill(*list, 30);
        ClickBar(c.y);
        ClickBar(c.y);
        EXPECT_EQ(list->Top(), c.top);
        EXPECT_EQ(list->ScrollBar()->Position(), c.top);
        // Capture is released after each pair.
        EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
        // The next quick press starts a new pair and still scrolls.
        ASSERT_TRUE(backend.AdvanceClock(plat::kDoubleClickTimeMs + 1));
    }
}

TEST_F(ListBox, AQuickSecondPressSelectsTheLineUnderIt) {
    auto list = Make();
    Fill(*list, 6);
    // The last pixel row of line 2, then two pixels lower on line 3: a double click there.
    ASSERT_TRUE(backend.MouseDown(dialog, kListX + 50, kListY + 3 * kRowH - 1));
    ASSERT_TRUE(backend.MouseUp(dialog, kListX + 50, kListY + 3 * kRowH - 1));
    EXPECT_EQ(list->Selected(), 2);
    plat::SetFocus(dialog);
    ASSERT_TRUE(backend.MouseDown(dialog, kListX + 50, kListY + 3 * kRowH + 1));
    ASSERT_TRUE(backend.MouseUp(dialog, kListX + 50, kListY + 3 * kRowH + 1));
    EXPECT_EQ(list->Selected(), 3);
    EXPECT_EQ(plat::GetFocus(), *list->GetWindowHandle());
}

TEST_F(ListBox, AClickedLineShowsThePictureAtHalfOpacityAndTheSelectedColour) {
    auto list = Make("imgItemH=\"item.png\" fontColorH=\"0,0,255\"");
    Fill(*list, 6);
    EXPECT_EQ(list->RowHeight(), 20);  // the picture is higher than the font's rows
    // At this height row 2 spans y 40 to 60.
    ASSERT_TRUE(backend.MouseDown(dialog, kListX + 50, kListY + 2 * 20 + 5));
    ASSERT_TRUE(backend.MouseUp(dialog, kListX + 50, kListY + 2 * 20 + 5));
    EXPECT_EQ(list->Selected(), 2);
    // 200 red at 128/255 over white, the picture's own alpha ignored.
    const Rgba blended = PixelAt(dialog, kListX + kListW - 2, kListY + 2 * 20 + 1);
    // Red is 200 * 128 / 255 + 255 * 127 / 255, about 100 + 127. Green and blue are 0 in the
    // picture and get only the white share, about 127.
    EXPECT_NEAR(blended.r, 228, 2);
    EXPECT_NEAR(blended.g, 127, 2);
    EXPECT_NEAR(blended.b, 127, 2);
    const RegionRect selected{kListX, kListY + 40, kListX + kListW, kListY + 60};
    const RegionRect other{kListX, kListY, kListX + kListW, kListY + 20};
    EXPECT_TRUE(HasInkOf(dialog, selected, 2, 40));
    EXPECT_FALSE(HasInkOf(dialog, other, 2, 40));
    EXPECT_EQ(PixelAt(dialog, kListX + kListW - 2, kListY + 1), kWhite);
    // A click below the last line selects nothing new.
    ASSERT_TRUE(backend.MouseDown(dialog, kListX + 50, kListY + 7 * 20 + 5));
    EXPECT_EQ(list->Selected(), 2);
}

// A scroll definition counts only as the first child or from the profile. One without a thumb
// picture or frame fails the whole load, unless the profile supplies a good one. A font is
// required, from the element or from its profile.
TEST_F(ListBox, LoadNeedsAFontAndAWorkingScrollDefinition) {
    const tinyxml2::XMLElement& profiles = Parse(
        "<profiles><goodScroll><scroll texture=\"scroll.png\"/></goodScroll>"
        "<fontOnly fontName=\"DejaVu Sans\" fontSize=\"-12\"/></profiles>");
    struct Case {
        const char* name;
        std::string xml;
        bool loads;
        bool hasBar;
    };
    const Case cases[] = {
        {"no scroll", ListXml("", ""), true, false},
        {"texture", ListXml("", kScroll), true, true},
        {"separate pictures",
         ListXml("",
                 "<scroll imgBtnUpN=\"up.png\" imgBtnDnN=\"down.png\" imgBg=\"track.png\" "
                 "imgThumb=\"thumb.png\"/>"),
         true, true},
        {"no thumb picture",
         ListXml("", "<scroll imgBtnUpN=\"up.png\" imgBtnDnN=\"down.png\" imgBg=\"track.png\"/>"),
         false, false},
        {"seven frames", ListXml("", "<scroll texture=\"seven.png\"/>"), false, false},
        {"broken scroll, good one in the profile",
         ListXml("profile=\"goodScroll\"", "<scroll texture=\"seven.png\"/>"), true, true},
        {"scroll from the profile", ListXml("profile=\"goodScroll\"", ""), true, true},
        {"scroll not the first child", ListXml("", "<other/><scroll texture=\"seven.png\"/>"), true,
         false},
        {"no font", "<listbox pt=\"1,1\" size=\"10,10\"/>", false, false},
        {"font from the profile", "<listbox size=\"10,10\" profile=\"fontOnly\"/>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSkinListBox list(context);
        EXPECT_EQ(list.Load(Parse(c.xml), &profiles), c.loads);
        if (c.loads) {
            EXPECT_EQ(list.ScrollBar() != nullptr, c.hasBar);
        }
    }
}

// -12 gives 12 + 5 = 17. A positive 14 is the row height itself, and 100 / 14 leaves 7 whole rows.
TEST_F(ListBox, NegativeFontSizeGivesRowsOfFiveMoreThanItsMagnitude) {
    auto list = Make("", "");
    EXPECT_EQ(list->RowHeight(), 17);
    auto positive = std::make_unique<CSkinListBox>(context);
    ASSERT_TRUE(positive->Load(
        Parse("<listbox size=\"10,100\" fontName=\"DejaVu Sans\" fontSize=\"14\"/>"), nullptr));
    EXPECT_EQ(positive->RowHeight(), 14);
    EXPECT_EQ(positive->RowsPerPage(), 7);
}

// The list-family factory rejects the scroll element and the differently cased ListBox, so names
// must match exactly.
TEST_F(ListBox, TheFactoryMakesListsAndComboBoxesByElementName) {
    EXPECT_EQ(CreateSkinControl("listbox", context)->GetType(), SkinKind::kListBox);
    EXPECT_EQ(CreateSkinControl("combobox", context)->GetType(), SkinKind::kComboBox);
    EXPECT_EQ(CreateListFamilyControl("scroll", context), nullptr);
    EXPECT_EQ(CreateListFamilyControl("ListBox", context), nullptr);
}

}  // namespace
