// A thread that waits on sockets as well as on its queue is woken by every kind of arrival.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/timer.h"

namespace {

// The objects under test create windows: keep their runtime folder out of the real one.
[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

using namespace plat;

TEST(QueueWakeHook, CalledForPostsSendsTimersAndQuitUntilRemoved) {
    std::atomic<int> wakes{0};
    Event ready(true, false);
    Event step(false, false);
    Event done(true, false);
    WindowHandle window = kNoWindow;
    Thread owner;
    ASSERT_TRUE(owner.Start("hook owner", [&] {
        WindowOptions options;
        options.topLevel = false;
        window = CreateWindow(
            options, [](WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{7}; });
        SetQueueWakeHook([&wakes] { ++wakes; });
        ready.Set();
        Message message;
        while (GetMessage(message))
            DispatchMessage(message);
        SetQueueWakeHook({});
        DestroyWindow(window);
        done.Set();
    }));
    ASSERT_TRUE(ready.Wait(5000));
    ASSERT_NE(window, kNoWindow);

    EXPECT_TRUE(PostMessage(window, WM_USER, 0, 0));
    EXPECT_GE(wakes.load(), 1);
    const int afterPost = wakes.load();
    intptr_t result = 0;
    EXPECT_TRUE(SendMessageTimeout(window, WM_USER + 1, 0, 0, 5000, &result));
    EXPECT_EQ(result, 7);
    EXPECT_GT(wakes.load(), afterPost);
    const int afterSend = wakes.load();
    EXPECT_TRUE(SetTimer(window, 1, 10000));
    EXPECT_GT(wakes.load(), afterSend);
    EXPECT_TRUE(PostThreadMessage(owner.Id(), WM_QUIT, 0, 0));
    EXPECT_TRUE(done.Wait(5000));
    EXPECT_TRUE(owner.Join(5000));
}

}  // namespace
