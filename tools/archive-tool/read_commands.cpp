// list, test and extract.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/crc32.h"
#include "platform/files/replace_file.h"
#include "tools/archive-tool/archive_walk.h"
#include "tools/archive-tool/commands.h"
#include "tools/archive-tool/safe_output.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file into one buffer of its exact size: the readers use it in place, so this
// is the only copy of the archive the tool holds.
bool LoadArchive(const std::string& path, std::vector<uint8_t>& bytes) {
    // A folder would pass for a huge file and a pipe would keep the open waiting for a writer.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        std::fprintf(stderr, "archive-tool: %s is not a regular file\n", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "archive-tool: cannot open %s\n", path.c_str());
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) {
        std::fprintf(stderr, "archive-tool: cannot read %s\n", path.c_str());
        return false;
    }
    if (size > std::streamoff(std::numeric_limits<int32_t>::max())) {
        std::fprintf(stderr, "archive-tool: %s is too large (2 GiB at most)\n", path.c_str());
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    // A file that changes size while it is read is reported, never taken half.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)) ||
        in.peek() != std::char_traits<char>::eof()) {
        std::fprintf(stderr, "archive-tool: cannot read %s (changed while reading?)\n",
                     path.c_str());
        return false;
    }
    return true;
}

// An entry name for one line of the listing: control bytes are shown as \xNN, so that a name
// holding a line end cannot add lines of its own to what scripts read.
std::string ShownName(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

int Finish(const std::string& path, WalkResult result, const std::string& error) {
    switch (result) {
        case WalkResult::kOk:
            return 0;
        case WalkResult::kRefused:
            std::fprintf(stderr, "archive-tool: %s: refused: %s\n", path.c_str(), error.c_str());
            return kExitRefused;
        case WalkResult::kDamaged:
            break;
    }
    std::fprintf(stderr, "archive-tool: %s: error: %s\n", path.c_str(), error.c_str());
    return kExitError;
}

}  // namespace

int RunList(const std::string& path) {
    std::vector<uint8_t> archive;
    if (!LoadArchive(path, archive))
        return kExitError;
    std::string error;
    const WalkResult result = WalkArchive(
        archive,
        [](const ToolEntry& entry, std::string&) {
            const std::string name = ShownName(entry.name);
            if (entry.isFolder) {
                std::printf("folder\t-\t-\t%s\n", name.c_str());
            } else {
                std::printf("file\t%08x\t%zu\t%s\n", Crc32(entry.data, entry.size), entry.size,
                            name.c_str());
            }
            return true;
        },
        error);
    std::fflush(stdout);
    return Finish(path, result, error);
}

int RunTest(const std::string& path) {
    std::vector<uint8_t> archive;
    if (!LoadArchive(path, archive))
        return kExitError;
    std::string error;
    size_t entries = 0;
    const WalkResult result = WalkArchive(
        archive,
        [&](const ToolEntry&, std::string&) {
            ++entries;
            return true;
        },
        error);
    if (result == WalkResult::kOk)
        std::printf("%s: OK, %zu entries\n", path.c_str(), entries);
    return Finish(path, result, error);
}

int RunExtract(const std::string& path, const std::string& destination) {
    std::vector<uint8_t> archive;
    if (!LoadArchive(path, archive))
        return kExitError;
    std::string error;
    std::error_code ec;
    const fs::path root(destination);
    fs::create_directories(root, ec);
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
        std::fprintf(stderr, "archive-tool: %s is not a folder\n", destination.c_str());
        return kExitError;
    }
    size_t files = 0;
    const WalkResult result = WalkArchive(
        archive,
        [&](const ToolEntry& entry, std::string& visitError) {
            fs::path relative;
            if (!SafeRelativePath(entry.name, relative, visitError))
                return false;
            if (entry.isFolder)
                return plat::MakeFoldersBelow(root, relative, visitError);
            ++files;
            return plat::ReplaceFileBelow(root, relative, entry.data, entry.size, visitError);
        },
        error);
    if (result == WalkResult::kOk)
        std::printf("%zu files extracted to %s\n", files, destination.c_str());
    return Finish(path, result, error);
}
