// Composition of the window tree on the offscreen backend: back-to-front order, clipping,
// dirty-rectangle repaint, moving, hiding, destroying and the window shape.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/input_messages.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace {

// The call runs during static initialization, so the sandbox is registered before any test here
// starts; the pointer is never read.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using Art = std::vector<std::string>;
using testenv::ChildLayout;
using testenv::OffscreenPage;

// Sets only the rectangle; every other option keeps its default.
plat::ChildWindowOptions Options(const RegionRect& rect) {
    plat::ChildWindowOptions options;
    options.rect = rect;
    return options;
}

// A: back, B: front overlapping A, C: inside B with a grandchild D that pokes out of C (cut off),
// H: hidden.
void BuildLayers(OffscreenPage& page) {
    // Child rectangles are in their parent's coordinates, as {left, top, right, bottom}: C at
    // {1,1,4,3} inside B at {4,2} lands on the page at {5,3,8,5}.
    page.Add(ChildLayout('A', {1, 1, 6, 4}).Id(1));
    const plat::WindowHandle b = page.Add(ChildLayout('B', {4, 2, 10, 6}).Id(2));
    const plat::WindowHandle c = page.Add(ChildLayout('C', {1, 1, 4, 3}).Id(3).Parent(b));
    // D lands at page {7,4,13,8}, but C clips it to the single pixel {7,4,8,5}. That is the lone D
    // in row 4 of kLayers.
    page.Add(ChildLayout('D', {2, 1, 8, 5}).Id(4).Parent(c));
    page.Add(ChildLayout('H', {0, 0, 12, 7}).Id(5).Hidden());
}

// What BuildLayers shows.
const Art kLayers = {
    "............", ".AAAAA......", ".AAABBBBBB..", ".AAABCCCBB..",
    "....BCCDBB..", "....BBBBBB..", "............",
};

TEST(WindowTree, ComposesBackToFrontClippedToEachParent) {
    OffscreenPage page({0, 0, 12, 7});
    BuildLayers(page);
    EXPECT_EQ(page.Frame(), kLayers);
}

TEST(WindowTree, ZOrderAndVisibilityChangesRecompose) {
    struct Case {
        const char* name;
        std::function<void(OffscreenPage&)> change;
        Art expected;
    };
    const std::vector<Case> cases = {
        {"A raised above B",
         [](OffscreenPage& p) { plat::SetWindowZOrder(p.Window('A'), plat::ZOrder::kTop); },
         {"............", ".AAAAA......", ".AAAAABBBB..", ".AAAAACCBB..", "....BCCDBB..",
          "....BBBBBB..", "............"}},
        {"B lowered below A",
         [](OffscreenPage& p) { plat::SetWindowZOrder(p.Window('B'), plat::ZOrder::kBottom); },
         {"............", ".AAAAA......", ".AAAAABBBB..", ".AAAAACCBB..", "....BCCDBB..",
          "....BBBBBB..", "............"}},
        {"C hidden takes D along",
         [](OffscreenPage& p) { plat::ShowWindow(p.Window('C'), false); },
         {"............", ".AAAAA......", ".AAABBBBBB..", ".AAABBBBBB..", "....BBBBBB..",
          "....BBBBBB..", "............"}},
        {"H shown covers everything",
         [](OffscreenPage& p) { plat::ShowWindow(p.Window('H'), true); },
         {"HHHHHHHHHHHH", "HHHHHHHHHHHH", "HHHHHHHHHHHH", "HHHHHHHHHHHH", "HHHHHHHHHHHH",
          "HHHHHHHHHHHH", "HHHHHHHHHHHH"}},
        {"B moved left keeps its children inside",
         [](OffscreenPage& p) {
             // B keeps its 6 by 4 size, and its children keep their offsets: C now starts at page
             // {1,4} and D at {3,5}. B stays above A, so A's row 3 is covered.
             plat::MoveWindow(p.Window('B'), {0, 3, 6, 7});
         },
         {"............", ".AAAAA......", ".AAAAA......", "BBBBBB......", "BCCCBB......",
          "BCCDBB......", "BBBBBB......"}},
        {"A destroyed",
         [](OffscreenPage& p) { plat::DestroyWindow(p.Window('A')); },
         {"............", "............", "....BBBBBB..", "....BCCCBB..", "....BCCDBB..",
          "....BBBBBB..", "............"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page per case keeps one case's change from leaking into the next.
        OffscreenPage page({0, 0, 12, 7});
        BuildLayers(page);
        page.Frame();
        c.change(page);
        // Only the changes' own invalidation brings the new pixels to the frame.
        EXPECT_EQ(page.Frame(), c.expected);
    }
}

TEST(WindowTree, RepaintsOnlyTheDirtyRectangle) {
    OffscreenPage page({0, 0, 12, 7});
    BuildLayers(page);
    page.Frame();
    // Counts start at zero after the first full frame, so they reflect only the repaint below.
    page.ResetPaintCounts();

    // A changes colour but only its lower right corner is invalidated: the rest keeps the old
    // pixels, which shows that nothing else was redrawn.
    page.Repaint('A', 'E');
    const RegionRect corner{3, 1, 5, 3};
    ASSERT_TRUE(plat::InvalidateRect(page.Window('E'), &corner));
    EXPECT_EQ(page.Backend().RepaintRequests(page.Top()), 1);
    // A second invalidation while the first is still pending only widens the dirty region; it does
    // not ask for another repaint.
    ASSERT_TRUE(plat::InvalidateRect(page.Window('E'), &corner));
    EXPECT_EQ(page.Backend().RepaintRequests(page.Top()), 1) << "only the first invalidation asks";
    // Update hands back the dirty region and clears it, so the next call finds it empty.
    const RegionRect redrawn = page.Backend().Update(page.Top()).Bounds();
    EXPECT_EQ(redrawn, (RegionRect{4, 2, 6, 4}));
    EXPECT_EQ(page.Backend().Update(page.Top()).IsEmpty(), true) << "nothing left dirty";
    EXPECT_EQ(page.Frame(), kLayers) << "E lies under B there, so the frame must not change";
    // Every window that meets the dirty rectangle paints once, even the background and the E under
    // B and C. Painting is clipped to the region, not skipped for covered windows.
    EXPECT_EQ(page.PaintCount('.'), 1);
    EXPECT_EQ(page.PaintCount('E'), 1);
    EXPECT_EQ(page.PaintCount('B'), 1);
    EXPECT_EQ(page.PaintCount('C'), 1);
    EXPECT_EQ(page.PaintCount('D'), 0) << "D does not meet the dirty rectangle";
    EXPECT_EQ(page.PaintCount('H'), 0) << "hidden";

    page.ResetPaintCounts();
    const RegionRect visiblePart{0, 0, 2, 2};
    // Page {1,1,3,3}, where E is uncovered, so those four pixels change to E and the rest of the
    // old A stays.
    ASSERT_TRUE(plat::InvalidateRect(page.Window('E'), &visiblePart));
    EXPECT_EQ(page.Frame(), (Art{
                                "............",
                                ".EEAAA......",
                                ".EEABBBBBB..",
                                ".AAABCCCBB..",
                                "....BCCDBB..",
                                "....BBBBBB..",
                                "............",
                            }));
    // B starts at column 4 and C at column 5, so neither meets columns 1 and 2.
    EXPECT_EQ(page.PaintCount('B'), 0);
    EXPECT_EQ(page.PaintCount('C'), 0);
}

TEST(WindowTree, InvalidatingAHiddenWindowRedrawsNothing) {
    OffscreenPage page({0, 0, 12, 7});
    BuildLayers(page);
    page.Frame();
    ASSERT_TRUE(plat::ShowWindow(page.Window('C'), false));
    page.Frame();
    page.ResetPaintCounts();
    // Invalidating the whole of D succeeds, but because its parent C is hidden, nothing becomes
    // dirty and nothing paints.
    EXPECT_TRUE(plat::InvalidateRect(page.Window('D'), nullptr));
    EXPECT_TRUE(page.Backend().Update(page.Top()).IsEmpty());
    EXPECT_EQ(page.PaintCount('.'), 0);
}

TEST(WindowTree, DestroyingAParentDestroysItsChildren) {
    OffscreenPage page({0, 0, 12, 7});
    BuildLayers(page);
    const plat::WindowHandle c = page.Window('C');
    const plat::WindowHandle d = page.Window('D');
    ASSERT_TRUE(plat::DestroyWindow(page.Window('B')));
    EXPECT_FALSE(plat::IsWindow(c));
    EXPECT_FALSE(plat::IsWindow(d));
    // D's id 4 no longer resolves after its grandparent B goes, while A's id 1 still does.
    EXPECT_EQ(plat::GetDlgItem(page.Top(), 4), plat::kNoWindow);
    EXPECT_EQ(plat::GetDlgItem(page.Top(), 1), page.Window('A'));
}

TEST(WindowTree, ShapeLimitsThePixelsShown) {
    OffscreenPage page({0, 0, 6, 4});
    page.Add(ChildLayout('A', {1, 0, 6, 4}));
    page.Frame();
    // The shape keeps the top row whole and only columns 2 and 3 below it. The pixels outside it
    // come out as spaces in the frame.
    const CRegion shape = CRegion::FromRects({{0, 0, 6, 1}, {2, 1, 4, 4}});
    ASSERT_TRUE(plat::SetWindowShape(page.Top(), &shape));
    EXPECT_EQ(page.Frame(), (Art{
                                ".AAAAA",
                                "  AA  ",
                                "  AA  ",
                                "  AA  ",
                            }));
    // Hit testing follows the shape: (0,1) lies outside it and finds no window, even though the
    // rectangle covers it.
    EXPECT_EQ(plat::WindowFromPoint(page.Top(), 0, 1), plat::kNoWindow);
    EXPECT_EQ(plat::WindowFromPoint(page.Top(), 2, 1), page.Window('A'));

    // Back to the whole rectangle: the pixels cut off before come back.
    ASSERT_TRUE(plat::SetWindowShape(page.Top(), nullptr));
    EXPECT_EQ(page.Frame(), (Art{".AAAAA", ".AAAAA", ".AAAAA", ".AAAAA"}));
}

TEST(WindowTree, ResizingTheTopLevelRecomposesAtTheNewSize) {
    OffscreenPage page({0, 0, 4, 2});
    page.Add(ChildLayout('A', {2, 1, 5, 3}));
    EXPECT_EQ(page.Frame(), (Art{"....", "..AA"}));
    // Only the new size, 6 by 3, matters to the frame. A stays at {2,1} in client coordinates and
    // now shows three columns and two rows.
    ASSERT_TRUE(plat::MoveWindow(page.Top(), {10, 10, 16, 13}));
    EXPECT_EQ(page.Frame(), (Art{"......", "..AAA.", "..AAA."}));
    EXPECT_EQ(plat::GetWindowRect(page.Top()), (RegionRect{10, 10, 16, 13}));
}

TEST(WindowTree, RefusesWhatCannotBeBuilt) {
    OffscreenPage page({0, 0, 4, 4});
    const auto proc = [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t {
        return 0;
    };
    // A zero width would give an empty surface, so the move is refused.
    EXPECT_FALSE(plat::MoveWindow(page.Top(), {0, 0, 0, 4})) << "empty surface";
    EXPECT_FALSE(plat::MoveWindow(page.Top(), {0, 0, CBitmap::kMaxSide + 1, 4}));
    // The refused moves leave the client size as it was.
    EXPECT_EQ(plat::GetClientRect(page.Top()), (RegionRect{0, 0, 4, 4})) << "unchanged";
    EXPECT_EQ(plat::CreateChildWindow(0x7FFFFFF0, {}, proc), plat::kNoWindow) << "no parent";
    // Right and bottom lie before left and top, which makes the sides negative.
    EXPECT_EQ(plat::CreateChildWindow(page.Top(), Options({3, 3, 2, 2}), proc), plat::kNoWindow)
        << "negative side";
    // The top-level window already has a surface.
    EXPECT_FALSE(plat::AttachWindowSurface(page.Top(), {0, 0, 4, 4}, nullptr)) << "twice";

    // Another thread does not reach this thread's tree.
    bool moved = true;
    // Both values start at what the thread must overwrite, so the expectations below prove that
    // the calls ran and failed.
    plat::WindowHandle child = 1;
    std::thread other([&] {
        moved = plat::MoveWindow(page.Top(), {0, 0, 8, 8});
        child = plat::CreateChildWindow(page.Top(), Options({0, 0, 1, 1}), proc);
    });
    // Joining before the checks makes the thread's writes visible here.
    other.join();
    EXPECT_FALSE(moved);
    EXPECT_EQ(child, plat::kNoWindow);
}

}  // namespace
