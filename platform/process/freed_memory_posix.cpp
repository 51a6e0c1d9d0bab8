#include <malloc.h>

#include "platform/process/freed_memory.h"

namespace plat {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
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
