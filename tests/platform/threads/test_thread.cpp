/*
 * Tests plat::Thread: a thread starts only once per run, names are cut to fifteen bytes on a
 * character boundary, a Join that times out detaches the thread, and Start fails cleanly when no
 * thread can be had. The object can start again after a failed Start or a finished Join. Shared
 * events let a detached thread outlive its object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tests/support/no_new_threads.h"

namespace {

using namespace std::chrono_literals;

// Joining with kInfinite makes sure the thread has written seen before it is returned.
std::string NameSeenInside(const std::string& name) {
    std::string seen;
    plat::Thread thread;
    EXPECT_TRUE(thread.Start(name, [&] { seen = plat::CurrentThreadName(); }));
    EXPECT_TRUE(thread.Join(plat::kInfinite));
    return seen;
}

TEST(Thread, NameIsSetAndCutToFifteenBytes) {
    struct Case {
        std::string given;
        std::string expected;
    } cases[] = {
        {"CLogic thread", "CLogic thread"},
        {"CNetTransport thread", "CNetTransport t"},
        // "ü" is two bytes; a cut inside it drops the whole character.
        {"abcdefghijklmn\xC3\xBC", "abcdefghijklmn"},
    };
    // "CNetTransport thread" has 20 bytes and keeps its first 15. The third name is 14 ASCII bytes
    // plus a 2-byte ü, 16 in all, so a cut at 15 would split the ü, and only the 14 ASCII bytes
    // remain.
    for (const Case& c : cases)
        EXPECT_EQ(NameSeenInside(c.given), c.expected) << c.given;
}

TEST(Thread, StartTwiceFailsAndJoinWithoutThreadSucceeds) {
    plat::Thread thread;
    // Join on an object that never started a thread returns true at once.
    EXPECT_TRUE(thread.Join(0));
    // Start with a null function fails and leaves the object free to start later.
    EXPECT_FALSE(thread.Start("x", nullptr));
    plat::Event release(true, false);
    ASSERT_TRUE(thread.Start("worker", [&] { release.Wait(plat::kInfinite); }));
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_NE(thread.Id(), plat::CurrentThreadId());
    // A second Start while the thread runs fails.
    EXPECT_FALSE(thread.Start("again", [] {}));
    release.Set();
    EXPECT_TRUE(thread.Join(5000));
    EXPECT_FALSE(thread.IsAttached());
}

TEST(Thread, StartFailsWhenTheSystemGivesNoThread) {
    plat::Thread thread;
    std::atomic<int> ran{0};
    {
        // While NoNewThreads is active, Start must fail, leave the object unattached and run
        // nothing; ran ends at 1 only from the later start.
        testenv::NoNewThreads none;
        ASSERT_TRUE(none.Active());
        EXPECT_FALSE(thread.Start("refused", [&] { ++ran; }));
        EXPECT_FALSE(thread.IsAttached());
    }
    // The same object starts one once threads can be had again.
    ASSERT_TRUE(thread.Start("allowed", [&] { ++ran; }));
    EXPECT_TRUE(thread.Join(plat::kInfinite));
    EXPECT_EQ(ran, 1);
}

TEST(Thread, TimedOutJoinDetachesAndTheThreadRunsOn) {
    // The events are held by shared_ptr, so the detached thread keeps them alive after the Thread
    // object is destroyed at the end of the block.
    auto release = std::make_shared<plat::Event>(true, false);
    auto finished = std::make_shared<plat::Event>(true, false);
    {
        plat::Thread thread;
        ASSERT_TRUE(thread.Start("slow", [release, finished] {
            release->Wait(plat::kInfinite);
            finished->Set();
        }));
        auto start = std::chrono::steady_clock::now();
        // Join(50) returns false after at least 50 ms and leaves the object unattached.
        EXPECT_FALSE(thread.Join(50));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
        EXPECT_FALSE(thread.IsAttached());
    }  // destroying the object must not wait for (or kill) the detached thread
    // finished is still unset, so destruction neither waited for the thread nor ran it to its end;
    // after release it finishes within 5 s.
    EXPECT_FALSE(finished->IsSet());
    release->Set();
    EXPECT_TRUE(finished->Wait(5000));
}

}  // namespace
