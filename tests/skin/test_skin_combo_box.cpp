/*
 * Tests a skinned combo box by loading it from XML into the fixture's dialog and driving it with
 * mouse, key and message input through the fixture's backend. The fixture registers a stacked
 * texture whose frames have distinct greys, so one pixel read shows which frame is drawn. Make
 * gives every test a fresh three-item box with EN selected. After each input, Dispatch pumps the
 * queue, and the tests check drop state, selection, the WM_COMMAND notifications collected in
 * `commands`, and pixels of the dialog and of the popup list window.
 */
#include "skin/skin_combo_box.h"

#include <functional>
#include <memory>

#include "tests/skin/skin_control_fixture.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

using skintest::Block;
using skintest::Rgba;

// Field frames (30 x 10) and list row frames (30 x 8), each a grey of its own.
constexpr Rgba kFieldNormal{100, 100, 100};
// Each grey differs from all the others, so a pixel equality shows which frame of the texture was
// drawn.
constexpr Rgba kFieldHover{120, 120, 120};
constexpr Rgba kFieldDropped{140, 140, 140};
constexpr Rgba kFieldDisabled{160, 160, 160};
constexpr Rgba kRow{180, 180, 180};
// The highlighted row is much darker than kRow, so a change of highlight shows at a single pixel.
constexpr Rgba kRowHighlighted{60, 60, 60};
constexpr Rgba kIcon{255, 255, 0};
// Channel indices for HasInkOf, which checks whether text in a region was drawn in the colour of
// one state font.
constexpr int kRed = 0, kGreen = 1, kBlue = 2;

// The field sits at (20, 20) of the dialog, which sits at (100, 100) on the screen.
constexpr int32_t kFieldX = 20, kFieldY = 20, kFieldW = 30, kFieldH = 10, kRowH = 8;
// This id comes back in the command wParam, packed with the notification code by MakeCommandParam.
constexpr int32_t kComboId = 7;
// A point of the field and of each row that text and icons never reach.
constexpr int32_t kBlankX = 27;

// Builds one font element named `name`. Every font shares face and size, so only the colour string
// differs and the ink colour tells which state font drew a text.
std::string Font(const char* name, const char* color) {
    return std::string("<") + name + " fontName=\"DejaVu Sans\" fontSize=\"-8\" fontColor=\"" +
           color + "\"/>";
}

// D red, H blue, N blue, P green.
const std::string kAllFonts = Font("fontD", "200,0,0") + Font("fontH", "0,0,220") +
                              Font("fontN", "0,0,230") + Font("fontP", "0,200,0");

// Each test builds its own combo box, but `commands`, the clock and the work area belong to the
// fixture and persist across boxes within one test.
class ComboBox : public skintest::SkinControlTest {
protected:
    ComboBox() {
        // The frames are stacked in this order, so the field states are frames 0 to 3 (disabled is
        // frame 3), the plain row is frame 4 and the highlighted row frame 5.
        Put("combo.png", skintest::StackedTexture({{30, 10, kFieldNormal},
                                                   {30, 10, kFieldHover},
                                                   {30, 10, kFieldDropped},
                                                   {30, 10, kFieldDisabled},
                                                   {30, 8, kRow},
                                                   {30, 8, kRowHighlighted}},
                                                  {255, 0, 255}));
        // Holds a single icon, index 0, so any higher icon index finds no frame.
        Put("icons.png", skintest::StackedTexture({{4, 4, kIcon}}, {255, 0, 255}));
    }

    // A combo box at (20, 20), 30 x 80 as loaded, with the items EN, DE and FR, EN selected.
    std::unique_ptr<CSkinComboBox> Make(const std::string& extra = "") {
        // The loaded size is 30 x 80, but the tests expect a field window only as high as its
        // 10-pixel frame.
        auto combo = std::make_unique<CSkinComboBox>(context);
        // `extra` is spliced in after a trailing space, so it must be a run of whole attributes.
        const std::string xml =
            "<combobox pt=\"20,20\" size=\"30,80\" func=\"language\" "
            "texture=\"combo.png\" borderColor=\"0,0,255\" " +
            extra + ">" + kAllFonts + "</combobox>";
        // No profiles are passed, so all four state fonts must sit in the element itself.
        EXPECT_TRUE(combo->Load(Parse(xml), nullptr));
        EXPECT_TRUE(combo->CreateControlWindow(dialog, kComboId));
        // The first string is the item's window text (WM_GETTEXT later returns "de"), the braced
        // look holds the display text and an icon index.
        combo->AddItem(L"en", {L"EN", -1, 0});
        combo->AddItem(L"de", {L"DE", -1, 0});
        combo->AddItem(L"fr", {L"FR", -1, 0});
        // Selecting by message sends no CBN_SELCHANGE, so every test starts with `commands` empty.
        Send(*combo, CB_SETCURSEL, 0);
        return combo;
    }

    // Sends straight to the field window, so the reply is the control's own return value, such as
    // an index or CB_ERR.
    static intptr_t Send(CSkinComboBox& combo, uint32_t message, uintptr_t wParam,
                         intptr_t lParam = 0) {
        return plat::SendMessage(*combo.GetWindowHandle(), message, wParam, lParam);
    }

    // Clicks at dialog point (25, 25), inside the field, then dispatches so that posted work such
    // as notifications is delivered. A failed ASSERT returns only from this helper, not from the
    // test.
    void ClickField() {
        ASSERT_TRUE(backend.MouseDown(dialog, kFieldX + 5, kFieldY + 5));
        ASSERT_TRUE(backend.MouseUp(dialog, kFieldX + 5, kFieldY + 5));
        Dispatch();
    }

    // Dialog point (47, 21): right of the field text and clear of the icon offsets the tests use.
    Rgba FieldPixel() { return PixelAt(dialog, kFieldX + kBlankX, kFieldY + 1); }
    RegionRect FieldArea() const {
        return {kFieldX, kFieldY, kFieldX + kFieldW, kFieldY + kFieldH};
    }
    // A pixel of row `row` of the open list, clear of its text.
    Rgba RowPixel(CSkinComboBox& combo, int32_t row) {
        // List-window coordinates: 1 pixel of border, then 8 pixels per row, then 1 more to land
        // inside the row. Row 2 gives y = 1 + 16 + 1 = 18.
        return PixelAt(combo.ListWindow(), kBlankX, 1 + row * kRowH + 1);
    }
};

TEST_F(ComboBox, ClickOpensTheListBelowAndAClickOnARowChoosesIt) {
    auto combo = Make();
    const plat::WindowHandle field = *combo->GetWindowHandle();
    // The field is as high as its frame; the list gets a window of its own.
    EXPECT_EQ(plat::GetWindowRect(field), (RegionRect{20, 20, 50, 30}));
    EXPECT_EQ(FieldPixel(), kFieldNormal);

    ClickField();
    ASSERT_TRUE(combo->IsDropped());
    // The release of the opening click lands on the field and chooses nothing.
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 0);
    EXPECT_EQ(FieldPixel(), kFieldDropped);
    const plat::WindowHandle list = combo->ListWindow();
    EXPECT_TRUE(backend.IsPopup(list));
    EXPECT_TRUE(backend.IsShown(list));
    // Below the field on the screen, as wide as it, three rows and a 1-pixel border.
    EXPECT_EQ(plat::GetWindowRect(list), (RegionRect{120, 130, 150, 130 + 3 * kRowH + 2}));

    // y = 1 + 8 + 3 = 12 falls in row 1, which spans y 9 to 16 of the list.
    ASSERT_TRUE(backend.MouseMove(list, 10, 1 + kRowH + 3));
    EXPECT_EQ(combo->List().Highlighted(), 1);
    ASSERT_TRUE(backend.MouseDown(list, 10, 1 + kRowH + 3));
    ASSERT_TRUE(backend.MouseUp(list, 10, 1 + kRowH + 3));
    Dispatch();

    EXPECT_FALSE(combo->IsDropped());
    EXPECT_FALSE(backend.IsShown(list));
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 1);
    std::wstring text;
    // WM_GETTEXT fills the wstring and returns its length, 2 for "de".
    EXPECT_EQ(plat::SendMessage(field, plat::WM_GETTEXT, 0, intptr_t(&text)), 2);
    EXPECT_EQ(text, L"de");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, plat::MakeCommandParam(kComboId, CBN_SELCHANGE));
    // The notification carries the field's handle, not the list's.
    EXPECT_EQ(commands[0].lParam, intptr_t(field));
    EXPECT_EQ(combo->FieldState(), CSkinComboBox::kNormal);
    EXPECT_EQ(FieldPixel(), kFieldNormal);
}

TEST_F(ComboBox, PressingTheFieldAndReleasingOnARowChoosesIt) {
    auto combo = Make();
    // The list opens on the press, before any release.
    ASSERT_TRUE(backend.MouseDown(dialog, kFieldX + 5, kFieldY + 5));
    ASSERT_TRUE(combo->IsDropped());
    // Rows 0 to 2 lie at y 31 to 54 of the dialog.
    ASSERT_TRUE(backend.MouseMove(dialog, kFieldX + 5, kFieldY + kFieldH + 1 + 2 * kRowH + 2));
    EXPECT_EQ(combo->List().Highlighted(), 2);
    ASSERT_TRUE(backend.MouseUp(dialog, kFieldX + 5, kFieldY + kFieldH + 1 + 2 * kRowH + 2));
    Dispatch();
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 2);
    EXPECT_EQ(CommandsWithCode(CBN_SELCHANGE), 1);
}

TEST_F(ComboBox, KeysMoveTheHighlightAndEnterChoosesWithoutTheDialogsDefaultAction) {
    auto combo = Make();
    ClickField();
    ASSERT_TRUE(combo->IsDropped());
    EXPECT_EQ(combo->List().Highlighted(), 0);
    // Keys sent to the dialog reach the open list, and the highlight stops at the last row instead
    // of wrapping.
    backend.Key(dialog, plat::VK_DOWN);
    backend.Key(dialog, plat::VK_DOWN);
    backend.Key(dialog, plat::VK_DOWN);  // held at the last row
    EXPECT_EQ(combo->List().Highlighted(), 2);
    backend.Key(dialog, plat::VK_HOME);
    EXPECT_EQ(combo->List().Highlighted(), 0);
    backend.Key(dialog, plat::VK_END);
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 0);  // only Enter chooses
    backend.Key(dialog, plat::VK_RETURN);
    Dispatch();

    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 2);
    // Enter is consumed by the list, so the dialog never turns it into its default-button command.
    ASSERT_EQ(commands.size(), 1u);  // CBN_SELCHANGE once, and no IDOK
    EXPECT_EQ(commands[0].wParam, plat::MakeCommandParam(kComboId, CBN_SELCHANGE));
}

TEST_F(ComboBox, EscapeOrAClickOutsideClosesWithoutAChange) {
    auto click = [this](int32_t x, int32_t y) {
        ASSERT_TRUE(backend.MouseDown(dialog, x, y));
        ASSERT_TRUE(backend.MouseUp(dialog, x, y));
    };
    struct Case {
        const char* name;
        std::function<void(CSkinComboBox&)> close;
    };
    // Every close is tried after VK_DOWN has moved the highlight to row 1, so a close that chose
    // anything would show as selection 1.
    const Case cases[] = {
        {"escape", [&](CSkinComboBox&) { backend.Key(dialog, plat::VK_ESCAPE); }},
        {"click elsewhere on the dialog", [&](CSkinComboBox&) { click(200, 200); }},
        {"click on the field again", [&](CSkinComboBox&) { click(kFieldX + 5, kFieldY + 5); }},
        {"escape to the list window itself",
         [&](CSkinComboBox& combo) { backend.Key(combo.ListWindow(), plat::VK_ESCAPE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean, since `commands` belongs to the fixture and outlives each box.
        commands.clear();
        auto combo = Make();
        ClickField();
        ASSERT_TRUE(combo->IsDropped());
        backend.Key(dialog, plat::VK_DOWN);
        c.close(*combo);
        Dispatch();
        EXPECT_FALSE(combo->IsDropped());
        EXPECT_FALSE(backend.IsShown(combo->ListWindow()));
        EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 0);
        EXPECT_TRUE(commands.empty());  // neither a selection change nor IDCANCEL
        EXPECT_EQ(combo->FieldState(), CSkinComboBox::kNormal);
        // Closing must also release the mouse capture taken while the list was open.
        EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
    }
}

TEST_F(ComboBox, AQuickSecondPressOnTheClosedFieldIsConsumed) {
    auto combo = Make();
    ClickField();
    ASSERT_TRUE(combo->IsDropped());
    backend.Key(dialog, plat::VK_ESCAPE);
    Dispatch();
    ASSERT_FALSE(combo->IsDropped());
    // The second press of a double click: the list stays closed and the field normal.
    ClickField();
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->FieldState(), CSkinComboBox::kNormal);
    EXPECT_EQ(FieldPixel(), kFieldNormal);
    EXPECT_TRUE(commands.empty());
    // A later press is a first press again.
    ASSERT_TRUE(backend.AdvanceClock(plat::kDoubleClickTimeMs + 1));
    ClickField();
    EXPECT_TRUE(combo->IsDropped());
}

TEST_F(ComboBox, ArrowKeysOnTheClosedBoxChangeTheSelectionAndNotifyOncePerChange) {
    auto combo = Make();
    // The field needs focus for keys sent to the dialog to reach it while the list is closed.
    plat::SetFocus(*combo->GetWindowHandle());
    backend.Key(dialog, plat::VK_DOWN);
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 1);
    backend.Key(dialog, plat::VK_UP);
    backend.Key(dialog, plat::VK_UP);  // already first: no change, no notification
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), 0);
    EXPECT_EQ(CommandsWithCode(CBN_SELCHANGE), 2);
    // Setting the selection by message never notifies.
    EXPECT_EQ(Send(*combo, CB_SETCURSEL, 2), 2);
    // Index 3 is out of range: the message returns CB_ERR and also clears the selection, as the
    // next line shows.
    EXPECT_EQ(Send(*combo, CB_SETCURSEL, 3), CB_ERR);
    EXPECT_EQ(Send(*combo, CB_GETCURSEL, 0), CB_ERR);
    EXPECT_EQ(CommandsWithCode(CBN_SELCHANGE), 2);
}

TEST_F(ComboBox, ListRowsUseTheirFramesAndTheBandTheBorderColour) {
    auto combo = Make();
    // Selecting row 1 before opening makes it the highlighted row when the list appears.
    Send(*combo, CB_SETCURSEL, 1);
    ClickField();
    const plat::WindowHandle list = combo->ListWindow();
    // The corners (0, 0) and (29, 25) are on the 1-pixel border, drawn in the borderColor
    // attribute.
    EXPECT_EQ(PixelAt(list, 0, 0), (Rgba{0, 0, 255}));
    EXPECT_EQ(PixelAt(list, kFieldW - 1, 3 * kRowH + 1), (Rgba{0, 0, 255}));
    EXPECT_EQ(RowPixel(*combo, 0), kRow);
    EXPECT_EQ(RowPixel(*combo, 1), kRowHighlighted);
    EXPECT_EQ(RowPixel(*combo, 2), kRow);
    // Normal rows write with the D font's colour, the highlighted one with H's.
    EXPECT_TRUE(HasInkOf(list, {1, 1, 29, 1 + kRowH}, kRed));
    EXPECT_TRUE(HasInkOf(list, {1, 1 + kRowH, 29, 1 + 2 * kRowH}, kBlue));
    EXPECT_FALSE(HasInkOf(list, {1, 1 + kRowH, 29, 1 + 2 * kRowH}, kRed));

    ASSERT_TRUE(backend.MouseMove(list, 10, 1 + 2 * kRowH + 3));
    EXPECT_EQ(RowPixel(*combo, 1), kRow);
    EXPECT_EQ(RowPixel(*combo, 2), kRowHighlighted);
}

// While enabled and closed the field text uses the green P font; disabled it uses the blue N font.
TEST_F(ComboBox, DisabledShowsFrame3WithTheNFontAndIgnoresTheMouse) {
    auto combo = Make();
    EXPECT_TRUE(HasInkOf(dialog, FieldArea(), kGreen));  // P font while enabled
    EXPECT_FALSE(HasInkOf(dialog, FieldArea(), kBlue));

    ClickField();
    ASSERT_TRUE(combo->IsDropped());
    combo->SetEnabled(false);  // disabling closes the list
    Dispatch();
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(FieldPixel(), kFieldDisabled);
    EXPECT_TRUE(HasInkOf(dialog, FieldArea(), kBlue));
    EXPECT_FALSE(HasInkOf(dialog, FieldArea(), kGreen));

    ClickField();
    ASSERT_TRUE(backend.MouseMove(dialog, kFieldX + 5, kFieldY + 5));
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(FieldPixel(), kFieldDisabled);
    EXPECT_TRUE(commands.empty());

    combo->SetEnabled(true);
    EXPECT_EQ(FieldPixel(), kFieldNormal);
    // Moving to a new point over the enabled field shows the hover frame.
    ASSERT_TRUE(backend.MouseMove(dialog, kFieldX + 6, kFieldY + 5));
    EXPECT_EQ(FieldPixel(), kFieldHover);
}

TEST_F(ComboBox, TheListOpensAboveWhenTheWorkAreaHasNoRoomBelow) {
    // The field bottom is at screen y 130, leaving 10 pixels below, fewer than the 26 the list
    // needs.
    backend.SetWorkArea({0, 0, 1920, 140});
    auto combo = Make();
    ClickField();
    ASSERT_TRUE(combo->IsDropped());
    // The list is placed just above the field instead: bottom at the field's top, 120, top at 120
    // - 26 = 94.
    EXPECT_EQ(plat::GetWindowRect(combo->ListWindow()),
              (RegionRect{120, 120 - (3 * kRowH + 2), 150, 120}));
}

TEST_F(ComboBox, IconsAndDisplayTextComeFromTheItemMap) {
    auto combo = Make(
        "textureIconMain=\"icons.png\" textureIconItem=\"icons.png\" "
        "iconOffsetMain=\"22,3\" iconOffsetItem=\"22,2\"");
    combo->SetItemLook(L"en", {L"EN", 0, 0});
    combo->SetItemLook(L"de", {L"DE", 5, 0});  // no such icon: none drawn
    // The main icon offset (22, 3) puts the 4 x 4 icon at dialog x 42 to 45, y 23 to 26; this
    // pixel lies inside it.
    EXPECT_EQ(PixelAt(dialog, kFieldX + 23, kFieldY + 4), kIcon);

    ClickField();
    const plat::WindowHandle list = combo->ListWindow();
    // Row 0 icon: 1 pixel of border plus the item offset (22, 2), then one pixel inward.
    EXPECT_EQ(PixelAt(list, 1 + 23, 1 + 3), kIcon);
    EXPECT_EQ(PixelAt(list, 1 + 23, 1 + kRowH + 3), kRow);
    backend.Key(dialog, plat::VK_ESCAPE);
    Dispatch();

    // A string without a look is listed as itself but not shown in the field.
    EXPECT_EQ(Send(*combo, CB_ADDSTRING, 0, intptr_t(L"xx")), 3);
    Send(*combo, CB_SETCURSEL, 3);
    // Dialog x 20 to 39 of the field holds only the normal frame, so no text was drawn for the
    // look-less item.
    EXPECT_FALSE(AnyPixelOtherThan(dialog, {kFieldX, kFieldY, kFieldX + 20, kFieldY + kFieldH},
                                   kFieldNormal));
}

// Each case is loaded against the same profiles element. The box fails to load unless fonts D, H,
// N and P are all present, either in the element or in the profile it names.
TEST_F(ComboBox, LoadNeedsEveryStateFontInTheElementOrItsProfile) {
    const std::string profiles =
        "<profiles><withP>" + Font("fontP", "0,200,0") + "</withP><empty/></profiles>";
    const std::string noP =
        Font("fontD", "1,1,1") + Font("fontH", "1,1,1") + Font("fontN", "1,1,1");
    struct Case {
        std::string element;
        bool loads;
    };
    const Case cases[] = {
        {"<combobox>" + noP + "</combobox>", false},
        {"<combobox profile=\"withP\">" + noP + "</combobox>", true},
        {"<combobox profile=\"empty\">" + noP + "</combobox>", false},
        {"<combobox profile=\"missing\">" + noP + "</combobox>", false},
        {"<combobox>" + kAllFonts + "</combobox>", true},
        {"<combobox><fontD fontName=\"\" fontSize=\"-8\"/>" + noP.substr(noP.find("<fontH")) +
             Font("fontP", "1,1,1") + "</combobox>",
         false},
    };
    const tinyxml2::XMLElement& profilesElement = Parse(profiles);
    for (const Case& c : cases) {
        CSkinComboBox combo(context);
        EXPECT_EQ(combo.Load(Parse(c.element), &profilesElement), c.loads) << c.element;
    }
}

}  // namespace
