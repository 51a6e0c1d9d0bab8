#include "launcher/config/crc_file.h"

#include <fstream>
#include <string>
#include <system_error>

std::string CrcFileText(const LauncherChecksumResult& result) {
    if (result.error != 0)
        return "error " + std::to_string(result.error);
    return std::to_string(result.checksum);
}

bool WriteCrcFileIn(const std::filesystem::path& folder, const LauncherChecksumResult& result) {
    const std::filesystem::path path = folder / "crc.txt";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove(path, ec);
        return false;
    }
    const std::string text = CrcFileText(result);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    return !out.fail();
}

// A relative name: the current folder, even when it cannot be resolved to an absolute path.
bool WriteCrcFile() {
    return WriteCrcFileIn({}, LauncherChecksum(nullptr));
}
