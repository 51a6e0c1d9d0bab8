// The offscreen backend's virtual clock and frames.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gfx/png_writer.h"
#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "window_system/display.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"
#include "window_system/timer.h"

namespace {

// Kept only for what Register does during static initialisation; [[maybe_unused]] silences the
// warning for a variable nothing reads.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using testenv::OffscreenPage;
using testenv::WindowEvent;

// An application-range message, used to see where a posted message falls among the timer ticks.
constexpr uint32_t kPing = plat::WM_APP + 1;

// Trace: timer 1 (period 30) ticks at 30, 60, 90, 120 and 150, while timer 2 (period 50) ticks at
// 50. Timer 2 is killed at 60, so its ticks at 100 and 150 never come. The ping posted at 30 lands
// before the tick at 50.
TEST(OffscreenBackend, TimersFireInTheOrderTheyFallDueOnTheVirtualClock) {
    OffscreenPage page({0, 0, 4, 4});
    std::vector<std::pair<int64_t, uintptr_t>> ticks;
    const plat::WindowHandle top = page.Top();
    page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
        const int64_t now = page.Backend().NowMs();
        if (e.message == plat::WM_TIMER) {
            ticks.emplace_back(now, e.wParam);
            // A message posted by a tick is handled before the next tick falls due.
            if (e.wParam == 1 && now == 30)
                plat::PostMessage(top, kPing, 0, 0);
            if (e.wParam == 1 && now == 60)
                plat::KillTimer(top, 2);
        }
        if (e.message == kPing)
            ticks.emplace_back(now, kPing);
        return std::nullopt;
    };
    // The clock may not start at zero, so ticks are made relative to this value before comparing.
    const int64_t start = page.Backend().NowMs();
    ASSERT_TRUE(plat::SetTimer(top, 1, 30));
    ASSERT_TRUE(plat::SetTimer(top, 2, 50));
    ASSERT_TRUE(page.Backend().AdvanceClock(29));
    EXPECT_TRUE(ticks.empty()) << "nothing is due before its time";
    ASSERT_TRUE(page.Backend().AdvanceClock(121));
    EXPECT_EQ(page.Backend().NowMs() - start, 150);
    for (auto& tick : ticks)
        tick.first -= start;
    const std::vector<std::pair<int64_t, uintptr_t>> expected = {
        {30, 1}, {30, kPing}, {50, 2}, {60, 1}, {90, 1}, {120, 1}, {150, 1}};
    EXPECT_EQ(ticks, expected) << "timer 2 was killed at 60";
}

// Setting timer 7 again at 30 restarts its count, so the next tick falls at 30 + 40 = 70, not 40.
// Advancing to 80 gives only that tick. With period 1, the ticks at 90 and 100 within the next 25
// ms show the period was raised to 10 ms.
TEST(OffscreenBackend, ARestartedTimerCountsFromTheRestart) {
    OffscreenPage page({0, 0, 4, 4});
    std::vector<int64_t> ticks;
    page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
        if (e.message == plat::WM_TIMER)
            ticks.push_back(page.Backend().NowMs());
        return std::nullopt;
    };
    const int64_t start = page.Backend().NowMs();
    ASSERT_TRUE(plat::SetTimer(page.Top(), 7, 40));
    ASSERT_TRUE(page.Backend().AdvanceClock(30));
    ASSERT_TRUE(plat::SetTimer(page.Top(), 7, 40));
    ASSERT_TRUE(page.Backend().AdvanceClock(50));
    EXPECT_EQ(ticks, (std::vector<int64_t>{start + 70}));
    // Below the shortest period the system's timers have, the period is raised to it.
    ticks.clear();
    ASSERT_TRUE(plat::SetTimer(page.Top(), 7, 1));
    ASSERT_TRUE(page.Backend().AdvanceClock(25));
    EXPECT_EQ(ticks, (std::vector<int64_t>{start + 90, start + 100}));
}

TEST(OffscreenBackend, AProcedurePostingItselfWithoutEndIsStopped) {
    OffscreenPage page({0, 0, 4, 4});
    bool repost = true;
    const plat::WindowHandle top = page.Top();
    page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
        if (e.message == kPing && repost)
            plat::PostMessage(top, kPing, 0, 0);
        return std::nullopt;
    };
    ASSERT_TRUE(plat::PostMessage(top, kPing, 0, 0));
    // AdvanceClock returns false when the procedure keeps reposting itself without end. Once
    // reposting stops, DispatchWaiting drains the queue and returns true.
    EXPECT_FALSE(page.Backend().AdvanceClock(10));
    repost = false;
    EXPECT_TRUE(page.Backend().DispatchWaiting());
}

TEST(OffscreenBackend, QuitStaysForTheCallersLoop) {
    OffscreenPage page({0, 0, 4, 4});
    // DispatchWaiting must leave WM_QUIT in the queue, with the exit code 3 in wParam, for the
    // caller's own loop to take.
    plat::PostQuitMessage(3);
    EXPECT_TRUE(page.Backend().DispatchWaiting());
    plat::Message message;
    ASSERT_TRUE(plat::PeekMessage(message, true));
    EXPECT_EQ(message.message, plat::WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

TEST(OffscreenBackend, SavesTheFrameAsPng) {
    OffscreenPage page({0, 0, 5, 3});
    page.Add(testenv::ChildLayout('A', {1, 1, 3, 2}));
    page.Frame();
    testenv::TempDir temp;
    const auto path = temp / "frame.png";
    ASSERT_TRUE(page.Backend().SaveFrame(page.Top(), path.string()));
    // The written file must match EncodePng of the backend's own frame byte for byte.
    const std::vector<uint8_t> expected = EncodePng(*page.Backend().Frame(page.Top()));
    ASSERT_FALSE(expected.empty());
    const auto written = testenv::ReadFileBytes(path);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin(), expected.end()));
    // Saving fails both for a folder that does not exist and for a handle that is no window.
    EXPECT_FALSE(page.Backend().SaveFrame(page.Top(), (temp / "missing" / "f.png").string()));
    EXPECT_FALSE(page.Backend().SaveFrame(0x7FFFFFF0, (temp / "none.png").string()));
}

// The record holds every region handed over since the last call, and nothing else.
TEST(OffscreenBackend, TellsWhatWasPresentedSinceItWasLastAsked) {
    OffscreenPage page({0, 0, 12, 7});
    page.Add(testenv::ChildLayout('A', {1, 1, 4, 3}));
    page.Add(testenv::ChildLayout('B', {6, 2, 9, 5}));
    page.Frame();
    // The first frame presents the whole 12 by 7 window. Taking the record empties it, so the next
    // call returns an empty region.
    EXPECT_EQ(page.Backend().TakePresented(page.Top()), CRegion({0, 0, 12, 7}));
    EXPECT_TRUE(page.Backend().TakePresented(page.Top()).IsEmpty()) << "the record starts again";

    ASSERT_TRUE(plat::InvalidateRect(page.Window('A'), nullptr));
    page.Frame();
    ASSERT_TRUE(plat::InvalidateRect(page.Window('B'), nullptr));
    page.Frame();
    // The two invalidations were presented in separate frames, and the record holds both
    // rectangles together.
    EXPECT_EQ(page.Backend().TakePresented(page.Top()),
              CRegion::FromRects({{1, 1, 4, 3}, {6, 2, 9, 5}}));
    EXPECT_TRUE(page.Backend().TakePresented(0x7FFFFFF0).IsEmpty()) << "not a window of ours";
}

}  // namespace

namespace {

TEST(OffscreenBackend, GoingAwayDestroysTheWindowsItPresents) {
    auto backend = std::make_unique<plat::COffscreenBackend>();
    plat::WindowOptions options;
    options.topLevel = false;
    const plat::WindowHandle window = backend->CreateTopLevel(
        options, [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; },
        {0, 0, 4, 4});
    ASSERT_NE(window, plat::kNoWindow);
    // Destroying the backend must destroy its windows, so the calls below find no window.
    backend.reset();
    EXPECT_FALSE(plat::IsWindow(window));
    // Nothing is left that could still present to the backend.
    EXPECT_FALSE(plat::InvalidateRect(window, nullptr));
    EXPECT_TRUE(plat::RepaintWindow(window).IsEmpty());
}

}  // namespace

namespace {

// Real time passing does not fire timers of the virtual clock; once the backend is gone the
// thread's timers run on real time again.
TEST(OffscreenBackend, TimersFollowTheVirtualClockOnlyWhileTheBackendLives) {
    plat::WindowOptions options;
    options.topLevel = false;
    const plat::WindowHandle window = plat::CreateWindow(
        options, [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    ASSERT_NE(window, plat::kNoWindow);
    plat::Message message;
    {
        plat::COffscreenBackend backend;
        ASSERT_TRUE(plat::SetTimer(window, 1, plat::kMinimumTimerMs));
        // Five minimum periods of real time pass without a tick, because only the virtual clock
        // drives the timer while the backend lives.
        EXPECT_FALSE(plat::GetMessageTimeout(message, 5 * plat::kMinimumTimerMs));
        ASSERT_TRUE(backend.AdvanceClock(plat::kMinimumTimerMs - 1));
        EXPECT_FALSE(plat::PeekMessage(message, false)) << "one millisecond early";
    }
    // One virtual millisecond was left; on real time it comes within a bounded wait.
    ASSERT_TRUE(plat::GetMessageTimeout(message, 5000));
    EXPECT_EQ(message.message, plat::WM_TIMER);
    EXPECT_EQ(message.window, window);
    plat::DestroyWindow(window);
}

}  // namespace

namespace {

// Trace: the window starts at (100,50), and the press at (10,10) is screen (110,60). The move to
// (15,12) is screen (115,62), so the window moves by (5,2) to (105,52). The move to (13,10) in the
// new coordinates is screen (118,62), moving it by (3,0) to (108,52). Releasing at (10,10) is the
// same screen point, giving 108,52,148,82.
TEST(OffscreenBackend, AWindowDragFollowsTheMouseUntilTheButtonComesUp) {
    OffscreenPage page({100, 50, 140, 80});
    plat::COffscreenBackend& backend = page.Backend();
    EXPECT_EQ(plat::GetThreadDisplay(), &backend);
    page.onMessage = [&](const WindowEvent& event) -> std::optional<intptr_t> {
        if (event.message == plat::WM_LBUTTONDOWN && event.window == page.Top()) {
            EXPECT_TRUE(backend.BeginWindowDrag(page.Top()));
        }
        return std::nullopt;
    };
    ASSERT_TRUE(backend.MouseDown(page.Top(), 10, 10));
    EXPECT_EQ(backend.DraggedWindow(), page.Top());
    // The window moves under the mouse: each point is in the window's coordinates of that moment.
    EXPECT_TRUE(backend.MouseMove(page.Top(), 15, 12));
    EXPECT_TRUE(backend.MouseMove(page.Top(), 13, 10));
    EXPECT_TRUE(backend.MouseUp(page.Top(), 10, 10));
    EXPECT_EQ(plat::GetWindowRect(page.Top()), (RegionRect{108, 52, 148, 82}));
    EXPECT_EQ(backend.DraggedWindow(), plat::kNoWindow);
    // The moves belonged to the drag, and the move loop is bracketed as the desktop does it.
    EXPECT_TRUE(page.EventsOf({plat::WM_MOUSEMOVE, plat::WM_LBUTTONUP}).empty());
    const auto loop = page.EventsOf({plat::WM_ENTERSIZEMOVE, plat::WM_EXITSIZEMOVE});
    ASSERT_EQ(loop.size(), 2u);
    EXPECT_EQ(loop[0].message, plat::WM_ENTERSIZEMOVE);
    EXPECT_EQ(loop[1].message, plat::WM_EXITSIZEMOVE);
    // After the drag the mouse reaches the window again.
    EXPECT_TRUE(backend.MouseMove(page.Top(), 1, 1));
    EXPECT_EQ(page.EventsOf({plat::WM_MOUSEMOVE}).size(), 1u);
}

TEST(OffscreenBackend, PopupsAreToldApartAndNoDragStartsOnAChild) {
    OffscreenPage page({0, 0, 20, 20});
    const plat::WindowHandle child = page.Add(testenv::ChildLayout('A', {1, 1, 5, 5}));
    // A drag can start only on a top-level window; for the child it is refused.
    EXPECT_FALSE(page.Backend().BeginWindowDrag(child));
    EXPECT_FALSE(page.Backend().IsPopup(page.Top()));
    plat::WindowOptions options;
    options.topLevel = false;
    const plat::WindowHandle popup = page.Backend().CreateTopLevel(
        options, [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; },
        {0, 20, 20, 40}, plat::TopLevelKind::kPopup);
    ASSERT_NE(popup, plat::kNoWindow);
    EXPECT_TRUE(page.Backend().IsPopup(popup));
}

}  // namespace
