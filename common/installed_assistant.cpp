#include "common/installed_assistant.h"

#include <algorithm>
#include <vector>

#include "common/digest_text.h"
#include "platform/files/file.h"
#include "platform/files/folders.h"
#include "platform/resources.h"

std::string InstalledAssistantName(std::span<const uint8_t> program) {
    const std::string digest = Sha256HexPrefix(program, 16);
    return digest.empty() ? std::string() : "Corvane-" + digest;
}

std::string InstalledAssistantFolder() {
    const std::filesystem::path programs =
        plat::GetSpecialFolder(plat::SpecialFolder::SystemPrograms);
    return programs.empty() ? std::string() : (programs / "game-launcher").string();
}

std::string TrustedInstalledAssistant(std::span<const uint8_t> program) {
    const std::string folder = InstalledAssistantFolder();
    const std::string name = InstalledAssistantName(program);
    if (folder.empty() || name.empty())
        return {};
    const std::string path = (std::filesystem::path(folder) / name).string();
    std::vector<uint8_t> bytes;
    if (!plat::IsChangeableByRootAlone(path) || plat::ReadWholeFileBytes(path, bytes) != 0 ||
        !std::equal(bytes.begin(), bytes.end(), program.begin(), program.end()))
        return {};
    return path;
}
