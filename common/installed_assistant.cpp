#include "common/installed_assistant.h"

#include "common/digest_text.h"
#include "platform/folders.h"

std::string InstalledAssistantName(std::span<const uint8_t> program) {
    const std::string digest = Sha256HexPrefix(program, 16);
    return digest.empty() ? std::string() : "Corvane-" + digest;
}

std::string InstalledAssistantFolder() {
    const std::filesystem::path programs =
        plat::GetSpecialFolder(plat::SpecialFolder::SystemPrograms);
    return programs.empty() ? std::string() : (programs / "game-launcher").string();
}
