// String-table parsing: any bytes must load or fail cleanly, never read or allocate past the data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "launcher/config/language_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(INT32_MAX))
        return 0;
    CLauncherLang language(std::make_unique<CSimpleMemReadStream>(data, int32_t(size)), "long",
                           "xx", "", 0);
    if (language.Load()) {
        for (uint32_t i = 0; i <= language.GetCount(); ++i)
            language.GetString(int32_t(i));
    }
    return 0;
}
