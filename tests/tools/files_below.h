#pragma once
// What a folder holds, as the tool tests compare it with archives and manifests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "common/crc32.h"
#include "tests/common/test_rar_expected.h"
#include "tests/support/test_env.h"

namespace tooltest {

// Name with "\\" separators -> CRC-32 and size.
using FileMap = std::map<std::string, std::pair<uint32_t, uint64_t>>;

// Regular files below `root`.
inline FileMap FilesBelow(const std::filesystem::path& root) {
    FileMap files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (!item.is_regular_file())
            continue;
        const auto bytes = testenv::ReadFileBytes(item.path());
        files[rartest::BackslashName(item.path().lexically_relative(root).string())] = {
            Crc32(bytes.data(), bytes.size()), bytes.size()};
    }
    return files;
}

}  // namespace tooltest
