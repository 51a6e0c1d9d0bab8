#include "tools/archive-tool/safe_output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsDriveLetter(const std::string& part) {
    return part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

// "wbx" opens with O_CREAT|O_EXCL: it neither reuses an existing file nor follows a symlink.
// The name does not grow from the target's: a target name at the file system's length limit
// must still get a temporary file.
std::FILE* CreateFreshFile(const fs::path& folder, fs::path& created, int& error) {
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof(name), ".archive-tool-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        created = folder / name;
        if (std::FILE* file = std::fopen(created.c_str(), "wbx"))
            return file;
        error = errno;
        if (error != EEXIST)
            break;
    }
    return nullptr;
}

bool WriteThenRename(const fs::path& folder, const fs::path& target, const uint8_t* data,
                     size_t size, std::string& error) {
    fs::path temp;
    int createError = 0;
    std::FILE* file = CreateFreshFile(folder, temp, createError);
    if (!file) {
        error = "cannot create a file in " + folder.string() + ": " +
                std::generic_category().message(createError);
        return false;
    }
    const bool written = (size == 0 || std::fwrite(data, 1, size, file) == size);
    const bool closed = std::fclose(file) == 0;
    std::error_code ec;
    if (!written || !closed) {
        fs::remove(temp, ec);
        error = "cannot write " + target.string();
        return false;
    }
    // rename replaces a symlink at the target itself instead of writing through it.
    fs::rename(temp, target, ec);
    if (ec) {
        error = "cannot move into place " + target.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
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
    return WriteThenRename(target.parent_path(), target, data, size, error);
}

bool WriteFileAtomically(const fs::path& path, const uint8_t* data, size_t size,
                         std::string& error) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return WriteThenRename(folder, path, data, size, error);
}
