#include "launcher/core/uninstall_copy_name.h"

#include <cstdint>
#include <cstdio>

#include "platform/files/file.h"
#include "platform/random_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "UNS";
constexpr const char* kExtension = ".exe";
// With 64 random bits a taken name is a leftover or a squatter's; a few tries get past either.
constexpr int kAttempts = 8;

}  // namespace

fs::path ClaimUninstallCopyName(const fs::path& temp) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        uint64_t random = 0;
        if (!plat::FillRandomBytes(&random, sizeof random))
            return {};
        char name[40];
        std::snprintf(name, sizeof name, "%s%016llX%s", kPrefix,
                      static_cast<unsigned long long>(random), kExtension);
        plat::FileHandle claim;
        if (claim.Open((temp / name).string(), plat::FileOpen::CreateNew))
            return temp / name;
    }
    return {};
}

bool IsUninstallCopy(const fs::path& program, const fs::path& temp) {
    const std::string name = program.filename().string();
    return program.parent_path() == temp && name.starts_with(kPrefix) && name.ends_with(kExtension);
}
