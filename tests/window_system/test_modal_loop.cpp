// The nested message loop: which event ends it, and that a quit taken inside reaches the loop
// outside. Rounds run on the offscreen backend, so nothing here can block.
#include "window_system/modal_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/support/display_round.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace {

// Registered during static initialisation, before any test runs; the variable exists only to
// trigger the registration.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using plat::ModalEnd;

// The one message each case posts; the window's reaction to it decides how the loop ends.
constexpr uint32_t kAct = plat::WM_APP + 1;

// One way to end the modal loop: what the window does on kAct and the ModalEnd that must result.
struct EndCase {
    const char* name;
    // What the window does on kAct, which the first round delivers.
    std::function<void(plat::WindowHandle window, bool& done)> act;
    ModalEnd end;
};

// Each case gets a fresh offscreen backend and window, posts kAct and runs the loop with a round
// that dispatches what is waiting. Exactly one round must end the loop.
TEST(ModalLoop, EndsOnTheFlagTheWindowsEndOrAQuit) {
    const EndCase cases[] = {
        {"flag set", [](plat::WindowHandle, bool& done) { done = true; }, ModalEnd::kDone},
        {"window destroyed", [](plat::WindowHandle w, bool&) { plat::DestroyWindow(w); },
         ModalEnd::kWindowGone},
        {"quit posted", [](plat::WindowHandle, bool&) { plat::PostQuitMessage(7); },
         ModalEnd::kQuit},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        plat::COffscreenBackend backend;
        bool done = false;
        plat::WindowOptions options;
        options.className = L"modal";
        const plat::WindowHandle window = backend.CreateTopLevel(
            options,
            [&](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
                if (m == kAct)
                    c.act(w, done);
                return plat::DefWindowProc(w, m, wp, lp);
            },
            {0, 0, 40, 40});
        ASSERT_NE(window, plat::kNoWindow);
        ASSERT_TRUE(plat::PostMessage(window, kAct, 0, 0));
        int rounds = 0;
        // `done` is passed by reference, so in the flag case the loop sees it set during the
        // round.
        const ModalEnd end = plat::RunModalLoop(window, done, [&](uint32_t, int* exitCode) {
            // A loop that did not end after its one event would run away: stop it here.
            if (++rounds > 3)
                plat::DestroyWindow(window);
            return testenv::DispatchWaitingRound(exitCode);
        });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(rounds, 1);
        plat::Message left;
        // Only the quit case may leave WM_QUIT queued, posted again with its exit code 7 for the
        // loop outside.
        const bool quitLeft = plat::PeekMessage(left, true) && left.message == plat::WM_QUIT;
        EXPECT_EQ(quitLeft, c.end == ModalEnd::kQuit) << "only a quit taken inside is posted again";
        if (quitLeft) {
            EXPECT_EQ(left.wParam, 7u) << "with its exit code";
        }
    }
}

// With no window the loop returns kWindowGone, and with the thread's display cleared it returns
// kNoDisplay. Neither case runs the round, so `rounds` stays 0.
TEST(ModalLoop, WithoutADisplayOrAWindowItReturnsAtOnce) {
    bool done = false;
    int rounds = 0;
    const plat::DisplayRound count = [&](uint32_t, int*) { return ++rounds > 0; };
    {
        plat::COffscreenBackend backend;
        EXPECT_EQ(plat::RunModalLoop(plat::kNoWindow, done, count), ModalEnd::kWindowGone);
        plat::WindowOptions options;
        options.topLevel = false;
        const plat::WindowHandle window = plat::CreateWindow(options, plat::DefWindowProc);
        // Clearing the display after the window exists isolates the no-display exit from the
        // missing-window one.
        plat::SetThreadDisplay(nullptr);
        EXPECT_EQ(plat::RunModalLoop(window, done, count), ModalEnd::kNoDisplay);
        plat::DestroyWindow(window);
    }
    EXPECT_EQ(rounds, 0);
}

}  // namespace
