#include "launcher/config/crc_file.h"

#include <string>
#include <system_error>

#include "common/file.h"

std::string CrcFileText(const LauncherChecksumResult& result) {
    if (result.error != 0)
        return "error " + std::to_string(result.error);
    return std::to_string(result.checksum);
}

bool WriteCrcFileIn(const std::filesystem::path& folder, const LauncherChecksumResult& result) {
    const std::string path = (folder / "crc.txt").string();
    // A checksum run killed mid-write leaves its temporary; nobody else will remove it.
    RemoveStaleTemporaries(path);
    // A new file renamed into place: a link planted at the name is replaced, never written
    // through.
    if (WriteFileAtomic(path, CrcFileText(result)))
        return true;
    // What cannot be replaced is deleted. Here the file's own mode never stops a delete, so
    // there is no read-only mark to clear first (and changing a mode by name could reach
    // through a link).
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // removes a link itself, never its target
    return false;
}

// A relative name: the current folder, even when it cannot be resolved to an absolute path.
bool WriteCrcFile() {
    return WriteCrcFileIn({}, LauncherChecksum(nullptr));
}
