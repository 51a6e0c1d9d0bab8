/*
 * Tests the window message layer inside one process. Windows are created either on the test thread
 * or on a LoopThread, which owns one window and runs GetMessage/DispatchMessage until WM_QUIT.
 * Each test posts, sends or sets timers and then checks three things: which thread runs the window
 * procedure, in what order messages arrive, and what happens once a window or its owner thread is
 * gone. MessageTest points the runtime folder at a temporary directory for each test and resets it
 * afterwards. PumpUntil lets the test thread serve its own queue, which windows it created itself
 * need for timers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/runtime_folder.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window.h"

namespace {

using namespace std::chrono_literals;

class MessageTest : public ::testing::Test {
protected:
    // Set before any test body runs, so every window created in a test uses this test's own
    // temporary directory.
    void SetUp() override { plat::SetRuntimeFolder(temp_.path()); }
    // An empty path resets the folder, so later tests do not keep using this test's directory.
    void TearDown() override { plat::SetRuntimeFolder({}); }
    testenv::TempDir temp_;
};

// Non-top-level window options used by most tests here; WindowDescriptionAndUserData builds its
// own options instead.
plat::WindowOptions HiddenWindow() {
    plat::WindowOptions options;
    options.className = L"TestWindow";
    options.topLevel = false;
    return options;
}

// A thread with one window and a message loop, as the transport thread has.
class LoopThread {
public:
    // The lambda captures the local `ready` by reference. That is sound only because the
    // constructor blocks on it, so window() is valid once construction returns.
    explicit LoopThread(plat::WindowProc proc) {
        plat::Event ready(true, false);
        thread_.Start("loop", [&, proc] {
            // Created on the loop thread, which makes that thread the window's owner: sends to it
            // and dispatches for it run there.
            window_ = plat::CreateWindow(HiddenWindow(), proc);
            ready.Set();
            plat::Message message;
            while (plat::GetMessage(message))
                plat::DispatchMessage(message);
            // GetMessage returns false on WM_QUIT, whose wParam carries the exit code; it is
            // stored in an atomic because quitCode() is read from another thread.
            quitCode_ = static_cast<int>(message.wParam);
        });
        ready.Wait(plat::kInfinite);
    }
    ~LoopThread() { Stop(); }
    // Posts WM_QUIT to the thread rather than to the window to end its GetMessage loop. Tests call
    // this early to read results once the loop thread has finished, and the destructor calls it
    // again.
    void Stop() {
        if (!thread_.IsAttached())
            return;
        plat::PostThreadMessage(thread_.Id(), plat::WM_QUIT, 0, 0);
        // A loop still running after 5000 ms fails the test instead of hanging it.
        EXPECT_TRUE(thread_.Join(5000));
    }
    plat::WindowHandle window() const { return window_; }
    plat::ThreadId id() const { return thread_.Id(); }
    int quitCode() const { return quitCode_; }

private:
    plat::Thread thread_;
    plat::WindowHandle window_ = plat::kNoWindow;
    // Stays -1 until the loop ends on WM_QUIT.
    std::atomic<int> quitCode_{-1};
};

// Pumps the calling thread's queue until `done` or the time runs out.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
    // `done` is checked before each wait, so a condition that is already true returns at once
    // without touching the queue.
    auto deadline = std::chrono::steady_clock::now() + limit;
    plat::Message message;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Waits at most 10 ms per message, so `done` and the deadline are rechecked often even
        // while the queue stays empty.
        if (plat::GetMessageTimeout(message, 10))
            plat::DispatchMessage(message);
    }
    return true;
}

// Three poster threads each post 200 messages, with their own index in wParam and a sequence
// number in lParam. Posts from different threads may interleave, but each poster's sequence must
// arrive as 0..199.
TEST_F(MessageTest, PostsFromManyThreadsArriveOnTheOwnerThreadInOrder) {
    constexpr int kPerPoster = 200;
    std::mutex mutex;
    std::map<uintptr_t, std::vector<intptr_t>> seen;
    std::atomic<bool> wrongThread{false};
    plat::ThreadId owner = 0;
    LoopThread loop([&](plat::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message == plat::WM_USER + 1) {
            if (plat::CurrentThreadId() != owner)
                wrongThread = true;
            std::lock_guard<std::mutex> lock(mutex);
            seen[wParam].push_back(lParam);
        }
        return intptr_t{0};
    });
    // Set before any poster starts, so every WM_USER + 1 the procedure handles compares against
    // the real owner id.
    owner = loop.id();
    std::vector<std::thread> posters;
    for (uintptr_t poster = 0; poster < 3; ++poster) {
        posters.emplace_back([&, poster] {
            for (intptr_t i = 0; i < kPerPoster; ++i) {
                EXPECT_TRUE(plat::PostMessage(loop.window(), plat::WM_USER + 1, poster, i));
            }
        });
    }
    // All posts are queued before the send below, which lets that send act as a barrier.
    for (auto& poster : posters)
        poster.join();
    // A send is served after everything posted before it from this thread.
    plat::SendMessage(loop.window(), plat::WM_NULL, 0, 0);
    // Joining the loop thread before reading `seen` makes the checks below race-free.
    loop.Stop();
    EXPECT_FALSE(wrongThread);
    ASSERT_EQ(seen.size(), 3u);
    for (auto& [poster, values] : seen) {
        ASSERT_EQ(values.size(), static_cast<size_t>(kPerPoster)) << poster;
        for (intptr_t i = 0; i < kPerPoster; ++i)
            EXPECT_EQ(values[i], i);
    }
}

// SendMessage hands back the procedure's return value, here 40 + 2 = 42 computed on the loop
// thread.
TEST_F(MessageTest, SendRunsOnTheOwnerThreadAndReturnsItsResult) {
    plat::ThreadId ranOn = 0;
    LoopThread loop([&](plat::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        ranOn = plat::CurrentThreadId();
        return message == plat::WM_USER ? static_cast<intptr_t>(wParam) + lParam : 0;
    });
    EXPECT_EQ(plat::SendMessage(loop.window(), plat::WM_USER, 40, 2), 42);
    EXPECT_EQ(ranOn, loop.id());

    // On the owner thread itself the procedure runs directly, without a message loop.
    plat::WindowHandle own =
        plat::CreateWindow(HiddenWindow(), [&](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) {
            ranOn = plat::CurrentThreadId();
            return intptr_t{7};
        });
    // On the owner thread the 7 comes straight back from the procedure.
    EXPECT_EQ(plat::SendMessage(own, plat::WM_USER, 0, 0), 7);
    EXPECT_EQ(ranOn, plat::CurrentThreadId());
    EXPECT_TRUE(plat::DestroyWindow(own));
    // After destruction the send finds no window and yields 0 without calling the procedure.
    EXPECT_EQ(plat::SendMessage(own, plat::WM_USER, 0, 0), 0);
}

// `first` answers WM_USER by sending to `second`, which sends WM_USER + 1 back to `first` while
// `first` is still waiting. With wParam 5: 5 * 10 = 50, then 50 + 100 = 150, then 150 + 1 = 151.
TEST_F(MessageTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    plat::WindowHandle second = plat::kNoWindow;
    LoopThread first([&](plat::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
        // While waiting for `second`, this thread must serve `second`'s send back to it.
        if (message == plat::WM_USER)
            return plat::SendMessage(second, plat::WM_USER, wParam, 0) + 1;
        if (message == plat::WM_USER + 1)
            return static_cast<intptr_t>(wParam) * 10;
        return intptr_t{0};
    });
    LoopThread other([&](plat::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
        if (message == plat::WM_USER) {
            return plat::SendMessage(first.window(), plat::WM_USER + 1, wParam, 0) + 100;
        }
        return intptr_t{0};
    });
    second = other.window();
    intptr_t result = 0;
    // The 5000 ms timeout turns a deadlock into a failed assertion instead of a hung test.
    ASSERT_TRUE(plat::SendMessageTimeout(first.window(), plat::WM_USER, 5, 0, 5000, &result));
    EXPECT_EQ(result, 151);
}

TEST_F(MessageTest, SendTimeoutGivesUpOnABusyThreadAndCopyDataIsCopied) {
    plat::Event busy(true, false);
    plat::Event release(true, false);
    std::string received;
    LoopThread loop([&](plat::WindowHandle, uint32_t message, uintptr_t, intptr_t lParam) {
        if (message == plat::WM_USER) {
            busy.Set();
            release.Wait(plat::kInfinite);
        }
        if (message == plat::WM_COPYDATA) {
            const auto* block = reinterpret_cast<const plat::CopyDataStruct*>(lParam);
            received.assign(static_cast<const char*>(block->lpData), block->cbData);
            return static_cast<intptr_t>(block->dwData);
        }
        return intptr_t{0};
    });
    // The posted WM_USER keeps the loop thread blocked inside its procedure, and `busy` confirms
    // it got there before the timed send starts.
    ASSERT_TRUE(plat::PostMessage(loop.window(), plat::WM_USER, 0, 0));
    ASSERT_TRUE(busy.Wait(5000));
    {
        // The sender gives up and frees its block before the busy receiver gets to it.
        std::string text = "identity";
        plat::CopyDataStruct block{1000, static_cast<uint32_t>(text.size()), text.data()};
        intptr_t result = -1;
        // The 50 ms send fails because the receiver is still blocked, yet the message stays queued
        // and is handled after `release`.
        EXPECT_FALSE(plat::SendMessageTimeout(loop.window(), plat::WM_COPYDATA, 0,
                                              reinterpret_cast<intptr_t>(&block), 50, &result));
        // Overwriting the sender's buffer after the failed send shows the receiver reads a copy
        // taken at send time, so `received` must still be "identity".
        text.assign(text.size(), 'X');
    }
    release.Set();
    // This send is served only after the receiver is free again, so it acts as a barrier before
    // `received` is checked.
    plat::SendMessage(loop.window(), plat::WM_NULL, 0, 0);
    EXPECT_EQ(received, "identity");
    EXPECT_FALSE(plat::PostMessage(loop.window(), plat::WM_COPYDATA, 0, 0));  // send-only
}

// Before destruction, a posted message and a 10 ms timer are both pending. Destroying the window
// must drop both, leaving WM_DESTROY as the only call the procedure sees.
TEST_F(MessageTest, DestroyedWindowDropsQueuedAndLaterMessages) {
    std::vector<uint32_t> seen;
    plat::WindowHandle window = plat::CreateWindow(
        HiddenWindow(), [&](plat::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
            seen.push_back(message);
            return intptr_t{0};
        });
    ASSERT_NE(window, plat::kNoWindow);
    EXPECT_TRUE(plat::IsWindow(window));
    ASSERT_TRUE(plat::PostMessage(window, plat::WM_USER, 0, 0));
    ASSERT_TRUE(plat::SetTimer(window, 1, 10));
    EXPECT_TRUE(plat::DestroyWindow(window));
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_FALSE(plat::PostMessage(window, plat::WM_USER, 0, 0));
    EXPECT_FALSE(plat::DestroyWindow(window));
    // Three timer periods give a timer that survived the destroy time to queue WM_TIMER before the
    // queue is checked.
    std::this_thread::sleep_for(30ms);
    plat::Message message;
    // PeekMessage with true removes what it finds; false here means the queue is empty.
    EXPECT_FALSE(plat::PeekMessage(message, true));
    EXPECT_EQ(seen, std::vector<uint32_t>{plat::WM_DESTROY});
}

// From a thread that does not own the window, destroy and dispatch both fail without calling the
// procedure, and the window stays alive.
TEST_F(MessageTest, OnlyTheOwnerThreadDestroysOrDispatches) {
    std::atomic<int> calls{0};
    LoopThread loop([&](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) {
        ++calls;
        return intptr_t{0};
    });
    EXPECT_FALSE(plat::DestroyWindow(loop.window()));
    // A hand-built Message naming another thread's window returns 0 from DispatchMessage.
    EXPECT_EQ(plat::DispatchMessage(plat::Message{loop.window(), plat::WM_USER, 0, 0}), 0);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(plat::IsWindow(loop.window()));
}

// At the end of the block LoopThread stops its thread, and the window goes with it.
TEST_F(MessageTest, EndedThreadTakesItsWindowsAlong) {
    plat::WindowHandle window = plat::kNoWindow;
    {
        LoopThread loop(
            [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
        window = loop.window();
        EXPECT_TRUE(plat::IsWindow(window));
    }
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_FALSE(plat::PostMessage(window, plat::WM_USER, 0, 0));
    intptr_t result = 0;
    // The timed send fails on the dead handle instead of waiting the full 1000 ms.
    EXPECT_FALSE(plat::SendMessageTimeout(window, plat::WM_USER, 0, 0, 1000, &result));
}

TEST_F(MessageTest, QuitComesAfterPostedMessagesWithItsExitCode) {
    std::vector<uint32_t> order;
    plat::Thread thread;
    plat::Event ready(true, false);
    plat::Event go(true, false);
    int exitCode = -1;
    ASSERT_TRUE(thread.Start("quit", [&] {
        // The queue exists before `ready` is set, so the test thread's posts below are accepted
        // even though nothing reads them yet.
        plat::EnsureMessageQueue();
        ready.Set();
        go.Wait(plat::kInfinite);
        // Both user messages were queued before `go`, so GetMessage must still return them before
        // it reports the quit.
        plat::PostQuitMessage(3);
        plat::Message message;
        while (plat::GetMessage(message))
            order.push_back(message.message);
        // The message that ended the loop is the quit, and its wParam carries the 3 passed to
        // PostQuitMessage.
        exitCode = static_cast<int>(message.wParam);
    }));
    ready.Wait(plat::kInfinite);
    EXPECT_TRUE(plat::PostThreadMessage(thread.Id(), plat::WM_USER + 5, 0, 0));
    EXPECT_TRUE(plat::PostThreadMessage(thread.Id(), plat::WM_USER + 6, 0, 0));
    go.Set();
    ASSERT_TRUE(thread.Join(5000));
    EXPECT_EQ(order, (std::vector<uint32_t>{plat::WM_USER + 5, plat::WM_USER + 6}));
    EXPECT_EQ(exitCode, 3);
    // Once the thread has ended, posting to its id fails.
    EXPECT_FALSE(plat::PostThreadMessage(thread.Id(), plat::WM_USER, 0, 0));
}

TEST_F(MessageTest, TimersFireRepeatedlyUntilKilled) {
    std::map<uintptr_t, int> ticks;
    plat::WindowHandle window = plat::CreateWindow(
        HiddenWindow(), [&](plat::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
            if (message == plat::WM_TIMER)
                ++ticks[wParam];
            return intptr_t{0};
        });
    ASSERT_TRUE(plat::SetTimer(window, 2222, 20));
    ASSERT_TRUE(plat::SetTimer(window, 2223, 20));
    ASSERT_TRUE(plat::SetTimer(window, 2223, 1000000));  // restarting replaces, never duplicates
    // Timer 2222 has a 20 ms period, so three ticks show it repeats. Timer 2223, restarted with a
    // 1000000 ms period, must not have fired.
    EXPECT_TRUE(PumpUntil([&] { return ticks[2222] >= 3; }));
    EXPECT_EQ(ticks[2223], 0);
    EXPECT_TRUE(plat::KillTimer(window, 2222));
    // Killing the same id a second time reports failure.
    EXPECT_FALSE(plat::KillTimer(window, 2222));
    const int before = ticks[2222];
    // Pumps for the full 100 ms with a condition that is never true, so any tick after KillTimer
    // would be counted.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(ticks[2222], before);
    EXPECT_FALSE(plat::SetTimer(plat::kNoWindow, 1, 10));
    plat::DestroyWindow(window);
}

// A 10 ms timer left unserved for 150 ms misses about 15 periods, yet only one WM_TIMER must be
// queued.
TEST_F(MessageTest, LateTimerFiresOnceNotOncePerMissedPeriod) {
    plat::WindowHandle window = plat::CreateWindow(
        HiddenWindow(),
        [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    ASSERT_TRUE(plat::SetTimer(window, 9, 10));
    std::this_thread::sleep_for(150ms);
    plat::Message message;
    // Removes the single pending timer message; the second peek must then find nothing.
    ASSERT_TRUE(plat::PeekMessage(message, true));
    EXPECT_EQ(message.message, plat::WM_TIMER);
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_EQ(message.window, window);
    EXPECT_FALSE(plat::PeekMessage(message, true));
    plat::DestroyWindow(window);
}

TEST_F(MessageTest, WindowDescriptionAndUserData) {
    plat::WindowOptions options;
    options.className = L"NetTransportWndClass";
    options.title = L"Tëst";
    // DefWindowProc gives WM_CLOSE its default handling, which the end of this test relies on.
    plat::WindowHandle window = plat::CreateWindow(options, plat::DefWindowProc);
    ASSERT_NE(window, plat::kNoWindow);
    // Handles fit in 31 bits.
    EXPECT_LE(window, 0x7FFFFFFFu);
    EXPECT_EQ(plat::GetWindowClassName(window), L"NetTransportWndClass");
    EXPECT_EQ(plat::GetWindowTitle(window), L"Tëst");
    EXPECT_FALSE(plat::IsWindowVisible(window));
    EXPECT_TRUE(plat::ShowWindow(window, true));
    EXPECT_TRUE(plat::IsWindowVisible(window));
    uint32_t pid = 0;
    // Returns the owning thread's id and writes the process id to `pid`.
    EXPECT_EQ(plat::GetWindowThreadProcessId(window, &pid), plat::CurrentThreadId());
    EXPECT_NE(pid, 0u);
    int object = 0;
    EXPECT_TRUE(plat::SetWindowUserData(window, reinterpret_cast<intptr_t>(&object)));
    EXPECT_EQ(plat::GetWindowUserData(window), reinterpret_cast<intptr_t>(&object));
    // An empty title matches a window of this class whatever its title; a different title finds
    // nothing.
    EXPECT_EQ(plat::FindWindow(L"NetTransportWndClass", L""), window);
    EXPECT_EQ(plat::FindWindow(L"NetTransportWndClass", L"other"), plat::kNoWindow);
    // WM_CLOSE through the default handling destroys the window.
    EXPECT_EQ(plat::SendMessage(window, plat::WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(plat::IsWindow(window));
    // Once the window is destroyed, it no longer matches a lookup by class.
    EXPECT_EQ(plat::FindWindow(L"NetTransportWndClass", L""), plat::kNoWindow);
}

}  // namespace
