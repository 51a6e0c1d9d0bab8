#include <malloc.h>

#include <mutex>

#include "platform/process/freed_memory.h"

namespace plat {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Taken in turn: under a replaced allocator (the sanitizers') the system one is first set up
    // by this call, and two first calls at once read its lists half made.
    static std::mutex turn;
    std::lock_guard<std::mutex> hold(turn);
    malloc_trim(0);
#endif
}

void GiveLargeBlocksTheirOwnPages(size_t bytes) {
#if defined(__GLIBC__)
    // Setting the bound also keeps the allocator from moving it.
    mallopt(M_MMAP_THRESHOLD, int(bytes));
#else
    (void)bytes;
#endif
}

}  // namespace plat
