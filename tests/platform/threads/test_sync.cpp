/*
 * Tests the in-process event, the wait on several events and the recursive critical section. The
 * tests show that the first constructor flag of Event selects manual reset and the second sets the
 * initial state. Auto-reset events are consumed by the wait that they end. The timing checks rely
 * on sleeps of tens of milliseconds and on generous upper bounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/threads/sync.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Event, ManualResetStaysSetUntilReset) {
    // (true, false) is a manual-reset event that starts unset.
    plat::Event event(true, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetReleasesOneWaiter) {
    // (false, true) is an auto-reset event that starts set; the first Wait(0) consumes the signal.
    plat::Event event(false, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(1000))
                ++released;
        });
    }
    // The Sets come at about 50, 250 and 450 ms, well inside each waiter's 1000 ms wait. The 150
    // ms pause lets the one released waiter count itself, and the event falls back to unset.
    for (int expected = 1; expected <= 3; ++expected) {
        std::this_thread::sleep_for(50ms);
        event.Set();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(released.load(), expected);
        EXPECT_FALSE(event.IsSet());
    }
    for (auto& waiter : waiters)
        waiter.join();
}

TEST(Event, TimedWaitTimesOutAndWakesEarlyWhenSet) {
    plat::Event event(true, false);
    auto start = Clock::now();
    EXPECT_FALSE(event.Wait(80));
    // A timed-out Wait must not return before its timeout.
    EXPECT_GE(Clock::now() - start, 80ms);

    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        event.Set();
    });
    start = Clock::now();
    // kInfinite waits without limit; the 2 s bound shows that the Set at 30 ms ended the wait.
    EXPECT_TRUE(event.Wait(plat::kInfinite));
    EXPECT_LT(Clock::now() - start, 2s);
    setter.join();
}

TEST(WaitAny, ReturnsTheSignalledEventAndConsumesOnlyIt) {
    plat::Event first(false, false);
    plat::Event second(false, false);
    EXPECT_EQ(plat::WaitAny({&first, &second}, 20), plat::kWaitTimeout);

    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        second.Set();
    });
    // WaitAny returns the index of the event in the list and consumes that auto-reset event.
    EXPECT_EQ(plat::WaitAny({&first, &second}, 5000), 1);
    setter.join();
    EXPECT_FALSE(second.IsSet());

    first.Set();
    second.Set();
    // With both events set, the lowest index wins and only that event is consumed.
    EXPECT_EQ(plat::WaitAny({&first, &second}, 0), 0);
    EXPECT_TRUE(second.IsSet());
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    plat::CriticalSection section;
    {
        plat::CriticalSectionLock outer(section);
        plat::CriticalSectionLock inner(section);  // a callback under the lock enters again
        bool otherGotIn = true;
        // TryEnter from another thread returns false without blocking while the lock is held;
        // otherGotIn starts true, so false shows it was written.
        std::thread other([&] { otherGotIn = section.TryEnter(); });
        other.join();
        EXPECT_FALSE(otherGotIn);
    }
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                plat::CriticalSectionLock lock(section);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 10000 increments reaches 40000 only if no increment was lost.
    EXPECT_EQ(counter, 40000);
}

}  // namespace
