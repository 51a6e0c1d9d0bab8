/*
 * Drives the list popup on the offscreen backend: opening it under an anchor window, moving the
 * highlight with keys and the wheel, the order of owner callbacks when a row is chosen or capture
 * is lost, and the inputs Open refuses. The fixture builds a 200 by 200 top window with a 50 by 10
 * anchor child. Each test opens a popup of ten-pixel rows, at most five shown, and checks the
 * recording owner's log and the greys it painted.
 */
#include "plain_controls/list_popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace plat {
namespace {

// Records what the list tells its owner and paints each row in a grey of its index.
class Owner : public IListPopupOwner {
public:
    void DrawListItem(gfx::CPainter& painter, int32_t index, const RegionRect& rect,
                      bool highlighted) override {
        // Grey equals the index, so the red byte of a pixel tells which item a row shows, and the
        // highlighted row is white instead; the indexes in these tests stay below 256.
        const uint8_t grey = highlighted ? 255 : uint8_t(index);
        painter.Fill(rect, {grey, grey, grey, 255});
    }
    void OnListShown() override { log += "shown "; }
    void OnListHidden() override { log += "hidden "; }
    void OnListChosen(int32_t index) override { log += "chose" + std::to_string(index) + " "; }
    std::string log;
};

class ListPopup : public testing::Test {
protected:
    ListPopup() {
        WindowOptions options;
        options.topLevel = false;
        top_ = backend_.CreateTopLevel(options,
                                       [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                                           return DefWindowProc(w, m, wp, lp);
                                       },
                                       {0, 0, 200, 200});
        ShowWindow(top_, true);
        ChildWindowOptions child;
        // The anchor spans x 10..60 and y 100..110 of the top window, which sits at the origin.
        child.rect = {10, 100, 60, 110};
        anchor_ = CreateChildWindow(top_, child,
                                    [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                                        return DefWindowProc(w, m, wp, lp);
                                    });
    }

    ListPopupLayout Layout(int32_t items, int32_t highlighted = -1) {
        ListPopupLayout layout;
        layout.itemCount = items;
        layout.itemHeight = 10;
        layout.maxVisibleRows = 5;
        layout.highlighted = highlighted;
        return layout;
    }

    COffscreenBackend backend_;
    WindowHandle top_ = kNoWindow;
    WindowHandle anchor_ = kNoWindow;
    Owner owner_;
};

TEST_F(ListPopup, MoreItemsThanRowsScrollWithTheHighlight) {
    CListPopup popup(owner_);
    ASSERT_TRUE(popup.Open(anchor_, Layout(40, 12)));
    // With 40 items and 5 rows, highlight 12 opens at the top. End goes to 39 and scrolls to 39 -
    // 5 + 1 = 35. Page Up moves five rows to 34 and puts it at the top. Home returns to 0, and
    // Space is left to the caller.
    EXPECT_EQ(popup.VisibleRows(), 5);
    EXPECT_EQ(popup.FirstVisible(), 12);
    EXPECT_TRUE(popup.HandleKey(VK_END));
    EXPECT_EQ(popup.Highlighted(), 39);
    EXPECT_EQ(popup.FirstVisible(), 35);
    EXPECT_TRUE(popup.HandleKey(VK_PRIOR));
    EXPECT_EQ(popup.Highlighted(), 34);
    EXPECT_EQ(popup.FirstVisible(), 34);
    EXPECT_TRUE(popup.HandleKey(VK_HOME));
    EXPECT_EQ(popup.FirstVisible(), 0);
    EXPECT_FALSE(popup.HandleKey(VK_SPACE));
    // The rows shown are the items from the first visible one (grey = index, white highlighted).
    SendMessage(popup.Window(), WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, 0);
    // A delta of -120 in the high word of wParam is one notch down, which moves the first visible
    // row from 0 to 1.
    EXPECT_EQ(popup.FirstVisible(), 1);
    (void)backend_.Update(popup.Window());
    const CBitmap* frame = backend_.Frame(popup.Window());
    ASSERT_NE(frame, nullptr);
    // The samples sit one pixel below the middle of the first and fifth ten-pixel rows, which show
    // items 1 and 1 + 4 = 5. Item 0, still highlighted, has scrolled out, so no white is sampled.
    EXPECT_EQ(frame->Pixel(5, 1 + 5)[0], 1);
    EXPECT_EQ(frame->Pixel(5, 1 + 45)[0], 5);
    // Neither keys nor wheel closed the popup, so the owner heard only that it was shown.
    EXPECT_EQ(owner_.log, "shown ");
}

TEST_F(ListPopup, ChoosingHidesFirstAndAnotherCaptureClosesWithoutAChoice) {
    CListPopup popup(owner_);
    ASSERT_TRUE(popup.Open(anchor_, Layout(3)));
    EXPECT_EQ(popup.Highlighted(), -1);
    EXPECT_TRUE(popup.HandleKey(VK_RETURN));  // nothing highlighted: closes only
    EXPECT_EQ(owner_.log, "shown hidden ");

    owner_.log.clear();
    ASSERT_TRUE(popup.Open(anchor_, Layout(3)));
    EXPECT_TRUE(popup.HandleKey(VK_DOWN));
    EXPECT_TRUE(popup.HandleKey(VK_RETURN));
    // Down from no highlight lands on item 0, and Enter hides the popup before reporting the
    // choice, so hidden comes ahead of chose0.
    EXPECT_EQ(owner_.log, "shown hidden chose0 ");

    owner_.log.clear();
    ASSERT_TRUE(popup.Open(anchor_, Layout(3)));
    // Open takes the mouse capture, and handing capture to another window closes the popup as
    // hidden, with no choice.
    EXPECT_EQ(GetCapture(), popup.Window());
    SetCapture(anchor_);
    EXPECT_FALSE(popup.IsOpen());
    EXPECT_EQ(owner_.log, "shown hidden ");
    ReleaseCapture();
}

TEST_F(ListPopup, RefusesWhatItCannotShow) {
    CListPopup popup(owner_);
    // Zero items, no anchor and zero-height rows are each refused before anything is shown, so the
    // owner log stays empty.
    EXPECT_FALSE(popup.Open(anchor_, Layout(0)));
    EXPECT_FALSE(popup.Open(kNoWindow, Layout(3)));
    ListPopupLayout flat = Layout(3);
    flat.itemHeight = 0;
    EXPECT_FALSE(popup.Open(anchor_, flat));
    EXPECT_TRUE(owner_.log.empty());
    // A work area with room for no row anywhere still shows one, below the owner.
    backend_.SetWorkArea({0, 105, 200, 112});
    ASSERT_TRUE(popup.Open(anchor_, Layout(3)));
    EXPECT_EQ(popup.VisibleRows(), 1);
    // The work area's band from y 105 to 112 has no room for a ten-pixel row above the anchor (top
    // 100) or below it (bottom 110). The popup still opens at y 110 across the anchor's x 10..60,
    // 12 pixels tall for its one row.
    EXPECT_EQ(GetWindowRect(popup.Window()), (RegionRect{10, 110, 60, 122}));
}

}  // namespace
}  // namespace plat
