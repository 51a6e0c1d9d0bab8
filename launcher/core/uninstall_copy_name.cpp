#include "launcher/core/uninstall_copy_name.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/replace_file.h"
#include "platform/random_bytes.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUninstallPrefix = "UNS";
constexpr const char* kRenamingPrefix = "RNM";
constexpr const char* kExtension = ".exe";
// With 64 random bits a taken name is a leftover or a squatter's; a few tries get past either.
constexpr int kAttempts = 8;

fs::path ClaimCopyName(const fs::path& temp, const char* prefix) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        uint64_t random = 0;
        if (!plat::FillRandomBytes(&random, sizeof random))
            return {};
        char name[40];
        std::snprintf(name, sizeof name, "%s%016llX%s", prefix,
                      static_cast<unsigned long long>(random), kExtension);
        plat::FileHandle claim;
        if (claim.Open((temp / name).string(), plat::FileOpen::CreateNew))
            return temp / name;
    }
    return {};
}

bool IsCopy(const fs::path& program, const fs::path& temp, const char* prefix) {
    const std::string name = program.filename().string();
    return program.parent_path() == temp && name.starts_with(prefix) && name.ends_with(kExtension);
}

}  // namespace

fs::path ClaimUninstallCopyName(const fs::path& temp) {
    return ClaimCopyName(temp, kUninstallPrefix);
}

bool IsUninstallCopy(const fs::path& program, const fs::path& temp) {
    return IsCopy(program, temp, kUninstallPrefix);
}

fs::path ClaimRenamingCopyName(const fs::path& temp) {
    return ClaimCopyName(temp, kRenamingPrefix);
}

bool IsRenamingCopy(const fs::path& program, const fs::path& temp) {
    return IsCopy(program, temp, kRenamingPrefix);
}

bool WriteOwnCopy(const fs::path& copy) {
    std::vector<uint8_t> bytes;
    if (plat::ReadWholeFileBytes(plat::OwnExecutableFileForReading(), bytes) != 0)
        return false;
    std::string error;
    plat::FileReplacement replacement;
    if (!replacement.Begin(copy.parent_path(), copy.filename(), error))
        return false;
    replacement.SetMode(0700);
    return replacement.Write(bytes.data(), bytes.size(), error) && replacement.Commit(error);
}
