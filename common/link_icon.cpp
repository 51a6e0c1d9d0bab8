#include "common/link_icon.h"

#include <cstring>

#include "platform/files/replace_file.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kIconResourceId = 101;
// A link's icon is small; a larger resource is not one.
constexpr uint32_t kMaxIconBytes = 4 * 1024 * 1024;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool PngImageSize(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (png.size() < 24 || std::memcmp(png.data(), kPngSignature, 8) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    width = BigEndian32(png.data() + 16);
    height = BigEndian32(png.data() + 20);
    return width > 0 && height > 0 && width <= kMaxLinkIconSide && height <= kMaxLinkIconSide;
}

std::vector<uint8_t> ProgramIconImage(const fs::path& program) {
    std::error_code ec;
    // A link at the program's name is not read through: the program is the file itself.
    if (!fs::is_regular_file(fs::symlink_status(program, ec)))
        return {};
    std::unique_ptr<plat::ResourceFile> file = plat::ResourceFile::Open(program);
    if (!file)
        return {};
    const plat::ResourceEntry* entry = file->Directory().Find("ICON", kIconResourceId);
    if (!entry || entry->size > kMaxIconBytes)
        return {};
    const std::vector<uint8_t>* bytes = file->Find("ICON", kIconResourceId);
    uint32_t width = 0, height = 0;
    if (!bytes || !PngImageSize(*bytes, width, height))
        return {};
    return *bytes;
}

std::vector<uint8_t> RunningProgramIconImage() {
    const std::vector<uint8_t>* bytes = plat::FindOwnResource("ICON", kIconResourceId);
    uint32_t width = 0, height = 0;
    if (!bytes || bytes->size() > kMaxIconBytes || !PngImageSize(*bytes, width, height))
        return {};
    return *bytes;
}

fs::path WriteLinkIcon(const fs::path& dataFolder, const std::string& name,
                       const std::vector<uint8_t>& png, std::string* error) {
    uint32_t width = 0, height = 0;
    if (!PngImageSize(png, width, height)) {
        if (error)
            *error = "the icon is no PNG image";
        return {};
    }
    const fs::path relative = fs::path("icons") / "hicolor" /
                              (std::to_string(width) + "x" + std::to_string(height)) / "apps" /
                              (name + ".png");
    std::string why;
    if (!plat::ReplaceFileBelow(dataFolder, relative, png.data(), png.size(), why)) {
        if (error)
            *error = why;
        return {};
    }
    return dataFolder / relative;
}
