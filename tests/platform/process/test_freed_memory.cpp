// Giving freed memory back from several threads at once, as the checker and its helpers do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/process/freed_memory.h"

// Under the sanitizers the system allocator is first set up by this very call; threads that made
// their first calls together crashed reading its lists half made.
TEST(FreedMemory, ThreadsGivingMemoryBackAtOnceAllReturn) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> returned{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            plat::ReturnFreedMemory();
            ++returned;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(returned.load(), kThreads);
}
