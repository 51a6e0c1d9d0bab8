// Opens arbitrary bytes as a ZIP archive and extracts every entry through both output forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/archive/zip_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    CZipFile zip;
    if (zip.Open(new CSimpleMemReadStream(data, int32_t(size))) != zipstatus::kOk)
        return 0;
    for (int32_t i = 0; i < zip.GetEntryCount(); ++i) {
        int32_t found = -1;
        zip.FindEntry(zip.GetEntryName(i), &found);
        std::vector<uint8_t> out;
        zip.ExtractEntry(i, out);
        const uint32_t declared = zip.GetEntrySize(i);
        if (declared <= (1u << 22)) {
            std::vector<uint8_t> raw(declared ? declared : 1);
            zip.ExtractEntry(i, raw.data());
        }
    }
    return 0;
}
