#include "tools/archive-tool/safe_output.h"

#include <cctype>

#include "platform/replace_file.h"

namespace fs = std::filesystem;

namespace {

bool IsDriveLetter(const std::string& part) {
    return part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

}  // namespace

bool SafeRelativePath(const std::string& entryName, fs::path& relative, std::string& error) {
    relative.clear();
    if (entryName.empty() || entryName[0] == '\\' || entryName[0] == '/') {
        error = "refusing absolute or empty entry name: " + entryName;
        return false;
    }
    size_t start = 0;
    while (start <= entryName.size()) {
        size_t end = entryName.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = entryName.size();
        const std::string part = entryName.substr(start, end - start);
        if (part == "..") {
            error = "refusing entry name with \"..\": " + entryName;
            return false;
        }
        if (IsDriveLetter(part)) {
            error = "refusing entry name with a drive letter: " + entryName;
            return false;
        }
        if (!part.empty() && part != ".")
            relative /= part;
        start = end + 1;
    }
    if (relative.empty()) {
        error = "refusing entry name without a file name: " + entryName;
        return false;
    }
    return true;
}

bool MakeFolderBelow(const fs::path& root, const fs::path& relative, std::string& error) {
    fs::path current = root;
    for (const fs::path& part : relative) {
        current /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (fs::is_directory(status))
            continue;
        if (fs::exists(status)) {
            error = "refusing to write through " + current.string() + " (not a real folder)";
            return false;
        }
        if (!fs::create_directory(current, ec) && ec) {
            error = "cannot create folder " + current.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool WriteFileBelow(const fs::path& root, const fs::path& relative, const uint8_t* data,
                    size_t size, std::string& error) {
    if (!MakeFolderBelow(root, relative.parent_path(), error))
        return false;
    const fs::path target = root / relative;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target, ec))) {
        error = "refusing to replace folder " + target.string() + " with a file";
        return false;
    }
    return plat::ReplaceFileAtomically(target, data, size, error);
}

bool WriteFileAtomically(const fs::path& path, const uint8_t* data, size_t size,
                         std::string& error) {
    return plat::ReplaceFileAtomically(path, data, size, error);
}
