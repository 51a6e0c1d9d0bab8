// Feeds arbitrary bytes to the RAR block walker and decoder: every step must end cleanly.
#include <cstddef>
#include <cstdint>

#include "common/archive/rar_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CRarFile rar;
    if (!rar.Open(new CSimpleMemReadStream(data, static_cast<int32_t>(size))))
        return 0;
    for (int step = 0; step < 4096; ++step) {
        if (!rar.ExtractNext() || rar.GetCurrentName().empty())
            break;
    }
    return 0;
}
