#include <malloc.h>

#include "platform/process/freed_memory.h"

namespace plat {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace plat
