// Mouse input of the window tree on the offscreen backend: hit testing through transparent
// pixels, routing, capture and leave tracking.
#include <gtest/gtest.h>

#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace {

[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using testenv::ChildLayout;
using testenv::OffscreenPage;
using testenv::WindowEvent;

// B is a round button over A: its corners are transparent. X is disabled, H hidden, both over A.
void BuildButtons(OffscreenPage& page) {
    page.Add(ChildLayout('A', {0, 0, 10, 6}).Id(1));
    page.Add(ChildLayout('B', {1, 1, 5, 5}).Id(2).Shape({" BB ", "BBBB", "BBBB", " BB "}));
    page.Add(ChildLayout('X', {6, 0, 8, 3}).Id(3).Disabled());
    page.Add(ChildLayout('H', {6, 3, 8, 6}).Id(4).Hidden());
    // An inner window of B reaching beyond it: only the part inside B can be hit.
    page.Add(ChildLayout('I', {3, 3, 9, 9}).Id(5).Parent(page.Window('B')));
}

TEST(WindowInput, HitTestingFallsThroughTransparentDisabledAndHiddenWindows) {
    OffscreenPage page({0, 0, 12, 8});
    BuildButtons(page);
    const CRegion shape = CRegion::FromRects({{0, 0, 11, 8}});
    ASSERT_TRUE(plat::SetWindowShape(page.Top(), &shape));
    struct Case {
        int32_t x, y;
        char expected;  // '-' for no window
    };
    const Case cases[] = {
        {2, 1, 'B'},   // opaque pixel of the button
        {1, 1, 'A'},   // transparent corner: the window below takes it
        {4, 4, 'I'},   // the inner window
        {5, 5, 'A'},   // inner window beyond its parent
        {6, 1, 'A'},   // disabled window
        {6, 4, 'A'},   // hidden window
        {10, 7, '.'},  // the page itself
        {11, 0, '-'},  // outside the shape
        {-1, 0, '-'},  // outside the window
        {12, 0, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        const plat::WindowHandle hit = plat::WindowFromPoint(page.Top(), c.x, c.y);
        EXPECT_EQ(hit == plat::kNoWindow ? '-' : page.LetterOf(hit), c.expected);
    }
}

TEST(WindowInput, MouseMessagesCarryTheReceiversCoordinates) {
    OffscreenPage page({0, 0, 12, 8});
    BuildButtons(page);
    ASSERT_TRUE(page.Backend().MouseMove(page.Top(), 4, 4));
    ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 2, 2));
    const auto events = page.EventsOf({plat::WM_MOUSEMOVE, plat::WM_LBUTTONDOWN});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(page.LetterOf(events[0].window), 'I');
    EXPECT_EQ(plat::PointXFromParam(events[0].lParam), 0);
    EXPECT_EQ(plat::PointYFromParam(events[0].lParam), 0);
    EXPECT_EQ(page.LetterOf(events[1].window), 'B');
    EXPECT_EQ(plat::PointXFromParam(events[1].lParam), 1);
    EXPECT_EQ(plat::PointYFromParam(events[1].lParam), 1);
    EXPECT_EQ(events[1].wParam, plat::MK_LBUTTON);

    // The wheel reaches the window under the mouse with its signed delta above the buttons.
    ASSERT_TRUE(page.Backend().Wheel(page.Top(), 4, 4, -2));
    const auto wheel = page.EventsOf({plat::WM_MOUSEWHEEL});
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(page.LetterOf(wheel[0].window), 'I');
    EXPECT_EQ(int16_t(uint16_t(wheel[0].wParam >> 16)), -240);
    EXPECT_EQ(wheel[0].wParam & 0xFFFF, plat::MK_LBUTTON);
    EXPECT_EQ(plat::PointXFromParam(wheel[0].lParam), 0);
}

// The button takes the capture on press, as a push button does, and tells a click from a
// release elsewhere by where the release arrives.
TEST(WindowInput, CaptureSendsTheReleaseOutsideToThePressedWindow) {
    struct Case {
        const char* name;
        bool capture;
        int32_t upX, upY;
        char receiver;
        int32_t localX, localY;
    };
    const Case cases[] = {
        {"released inside", true, 3, 2, 'B', 2, 1},
        {"dragged off, released over A", true, 8, 5, 'B', 7, 4},
        {"dragged off, released left of the window", true, -3, 2, 'B', -4, 1},
        {"without capture the window below gets it", false, 8, 5, 'A', 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenPage page({0, 0, 12, 8});
        BuildButtons(page);
        const plat::WindowHandle b = page.Window('B');
        page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
            if (c.capture && e.window == b && e.message == plat::WM_LBUTTONDOWN)
                plat::SetCapture(b);
            if (e.window == b && e.message == plat::WM_LBUTTONUP)
                plat::ReleaseCapture();
            return std::nullopt;
        };
        ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 2, 2));
        page.Backend().MouseMove(page.Top(), c.upX, c.upY);
        page.Backend().MouseUp(page.Top(), c.upX, c.upY);
        const auto ups = page.EventsOf({plat::WM_LBUTTONUP});
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(page.LetterOf(ups[0].window), c.receiver);
        EXPECT_EQ(plat::PointXFromParam(ups[0].lParam), c.localX);
        EXPECT_EQ(plat::PointYFromParam(ups[0].lParam), c.localY);
        EXPECT_EQ(ups[0].wParam, 0u) << "no button is down any more";
        EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
    }
}

// A popup list that holds the capture hears of the mouse over the window that opened it, in its
// own coordinates.
TEST(WindowInput, CaptureAcrossTopLevelsUsesTheCaptorsCoordinates) {
    OffscreenPage page({100, 50, 112, 58});
    BuildButtons(page);
    std::vector<WindowEvent> popupEvents;
    plat::WindowOptions options;
    options.topLevel = false;
    const plat::WindowHandle popup = page.Backend().CreateTopLevel(
        options,
        [&](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
            popupEvents.push_back({w, m, wp, lp});
            return 0;
        },
        {103, 55, 110, 70});
    ASSERT_NE(popup, plat::kNoWindow);
    plat::SetCapture(popup);
    page.Backend().MouseDown(page.Top(), 2, 2);
    plat::ReleaseCapture();
    plat::DestroyWindow(popup);
    ASSERT_FALSE(popupEvents.empty());
    EXPECT_EQ(popupEvents[0].message, plat::WM_LBUTTONDOWN);
    EXPECT_EQ(plat::PointXFromParam(popupEvents[0].lParam), -1);
    EXPECT_EQ(plat::PointYFromParam(popupEvents[0].lParam), -3);
    EXPECT_TRUE(page.EventsOf({plat::WM_LBUTTONDOWN}).empty());
}

TEST(WindowInput, CaptureEndsWhenItsWindowIsHiddenDisabledOrDestroyed) {
    const std::vector<std::pair<const char*, std::function<void(plat::WindowHandle)>>> endings = {
        {"hidden", [](plat::WindowHandle w) { plat::ShowWindow(w, false); }},
        {"disabled", [](plat::WindowHandle w) { plat::EnableWindow(w, false); }},
        {"released", [](plat::WindowHandle) { plat::ReleaseCapture(); }},
        {"another takes it", [](plat::WindowHandle w) { plat::SetCapture(plat::GetParent(w)); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        OffscreenPage page({0, 0, 12, 8});
        BuildButtons(page);
        const plat::WindowHandle b = page.Window('B');
        EXPECT_EQ(plat::SetCapture(b), plat::kNoWindow);
        end(b);
        EXPECT_NE(plat::GetCapture(), b);
        const auto changed = page.EventsOf({plat::WM_CAPTURECHANGED});
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0].window, b);
        // The mouse reaches the window under it again.
        page.Backend().MouseMove(page.Top(), 9, 5);
        const auto moves = page.EventsOf({plat::WM_MOUSEMOVE});
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(page.LetterOf(moves[0].window), plat::GetCapture() ? '.' : 'A');
    }
    OffscreenPage page({0, 0, 12, 8});
    BuildButtons(page);
    ASSERT_EQ(plat::SetCapture(page.Window('I')), plat::kNoWindow);
    EXPECT_EQ(plat::SetCapture(0x7FFFFFF0), plat::kNoWindow) << "unknown window";
    EXPECT_EQ(plat::GetCapture(), page.Window('I')) << "kept";
    plat::DestroyWindow(page.Window('B'));
    EXPECT_EQ(plat::GetCapture(), plat::kNoWindow) << "destroyed with its parent";
}

// Leave tracking armed on the first move over a window, as hover effects do.
TEST(WindowInput, LeaveIsReportedOnceWhenTheMouseLeavesTheTrackedWindow) {
    OffscreenPage page({0, 0, 12, 8});
    BuildButtons(page);
    const plat::WindowHandle b = page.Window('B');
    page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
        if (e.message == plat::WM_MOUSEMOVE && e.window == b) {
            EXPECT_TRUE(plat::TrackMouseLeave(b));
        }
        return std::nullopt;
    };
    struct Step {
        int32_t x, y;
        int leavesSoFar;
    };
    const Step steps[] = {
        {2, 2, 0},  // onto B: tracking armed
        {3, 2, 0},  // still on B
        {1, 1, 1},  // transparent corner of B: A is under the mouse now
        {9, 5, 1},  // further away: no second leave
        {2, 3, 1},  // back onto B
        {4, 4, 2},  // onto B's inner window: B is left
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.x << "," << s.y);
        page.Backend().MouseMove(page.Top(), s.x, s.y);
        const auto leaves = page.EventsOf({plat::WM_MOUSELEAVE});
        EXPECT_EQ(int(leaves.size()), s.leavesSoFar);
        for (const WindowEvent& leave : leaves)
            EXPECT_EQ(leave.window, b);
    }
}

TEST(WindowInput, LeaveIsReportedWhenTheMouseLeavesTheTopLevelOrTheWindowHides) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "mouse left the top level");
        OffscreenPage page({0, 0, 12, 8});
        BuildButtons(page);
        const plat::WindowHandle b = page.Window('B');
        page.Backend().MouseMove(page.Top(), 2, 2);
        ASSERT_TRUE(plat::TrackMouseLeave(b));
        if (hide)
            plat::ShowWindow(b, false);
        else
            page.Backend().MouseLeave(page.Top());
        const auto leaves = page.EventsOf({plat::WM_MOUSELEAVE});
        ASSERT_EQ(leaves.size(), 1u);
        EXPECT_EQ(leaves[0].window, b);
    }
}

TEST(WindowInput, TrackingAWindowTheMouseIsNotOverReportsTheLeaveAtOnce) {
    OffscreenPage page({0, 0, 12, 8});
    BuildButtons(page);
    page.Backend().MouseMove(page.Top(), 9, 5);
    ASSERT_TRUE(plat::TrackMouseLeave(page.Window('B')));
    ASSERT_TRUE(page.Backend().DispatchWaiting());
    const auto leaves = page.EventsOf({plat::WM_MOUSELEAVE});
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].window, page.Window('B'));
}

TEST(WindowInput, PointParametersKeepTheirSignAndHoldAtTheEnds) {
    struct Case {
        int32_t x, y, expectedX, expectedY;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {-1, -1, -1, -1},
        {300, -20, 300, -20},
        {32767, 5, 32767, 5},
        {40000, -40000, 32767, -32768},
    };
    for (const Case& c : cases) {
        const intptr_t packed = plat::MakePointParam(c.x, c.y);
        EXPECT_EQ(plat::PointXFromParam(packed), c.expectedX) << c.x;
        EXPECT_EQ(plat::PointYFromParam(packed), c.expectedY) << c.y;
    }
}

}  // namespace

// A asks for double clicks and B beside it does not; presses go to the top level's (x, y) after
// the virtual clock moved by `afterMs`.
TEST(WindowInput, AQuickSecondPressNearTheFirstIsADoubleClickForWindowsThatAskForIt) {
    struct Press {
        uint32_t afterMs;
        int32_t x, y;
        plat::MouseButton button = plat::MouseButton::kLeft;
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::string expected;  // per left press: 'd' down or 'D' double click, then the window
    };
    constexpr auto kRight = plat::MouseButton::kRight;
    const Case cases[] = {
        {"soon at the same place", {{0, 5, 5}, {100, 5, 5}}, "dA DA"},
        {"at the time limit", {{0, 5, 5}, {500, 5, 5}}, "dA DA"},
        {"past the time limit", {{0, 5, 5}, {501, 5, 5}}, "dA dA"},
        {"within the slop on both axes", {{0, 5, 5}, {10, 7, 3}}, "dA DA"},
        {"beyond the slop across", {{0, 5, 5}, {10, 8, 5}}, "dA dA"},
        {"beyond the slop down", {{0, 5, 5}, {10, 5, 8}}, "dA dA"},
        {"a third quick press starts over", {{0, 5, 5}, {10, 5, 5}, {10, 5, 5}}, "dA DA dA"},
        {"four quick presses are two double clicks",
         {{0, 5, 5}, {10, 5, 5}, {10, 5, 5}, {10, 5, 5}},
         "dA DA dA DA"},
        {"a right press in between", {{0, 5, 5}, {10, 5, 5, kRight}, {10, 5, 5}}, "dA dA"},
        {"a window that does not ask", {{0, 15, 5}, {10, 15, 5}}, "dB dB"},
        {"first press on another window", {{0, 11, 5}, {10, 9, 5}}, "dB dA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OffscreenPage page({0, 0, 20, 10});
        page.Add(ChildLayout('A', {0, 0, 10, 10}).DoubleClicks());
        page.Add(ChildLayout('B', {10, 0, 20, 10}));
        std::string got;
        for (const Press& press : c.presses) {
            ASSERT_TRUE(page.Backend().AdvanceClock(press.afterMs));
            ASSERT_TRUE(page.Backend().MouseDown(page.Top(), press.x, press.y, press.button));
            ASSERT_TRUE(page.Backend().MouseUp(page.Top(), press.x, press.y, press.button));
        }
        for (const WindowEvent& e : page.EventsOf({plat::WM_LBUTTONDOWN, plat::WM_LBUTTONDBLCLK})) {
            got += got.empty() ? "" : " ";
            got += e.message == plat::WM_LBUTTONDBLCLK ? 'D' : 'd';
            got += page.LetterOf(e.window);
        }
        EXPECT_EQ(got, c.expected);
        // Every press still ends with its own release.
        EXPECT_EQ(page.EventsOf({plat::WM_LBUTTONUP}).size(),
                  page.EventsOf({plat::WM_LBUTTONDOWN, plat::WM_LBUTTONDBLCLK}).size());
    }
}
