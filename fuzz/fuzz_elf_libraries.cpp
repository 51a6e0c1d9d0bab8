// A program's ELF headers and the loader's cache: any bytes must be read or refused cleanly,
// never read or allocate past the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/program_libraries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::ElfLibraryInfo info;
    std::string error;
    const plat::ElfReadResult result = plat::ReadElfLibraryInfo(data, size, info, error);
    if (result == plat::ElfReadResult::Malformed && error.empty())
        __builtin_trap();
    std::vector<plat::LoaderCacheEntry> entries;
    plat::ParseLoaderCache(data, size, entries, error);
    return 0;
}
