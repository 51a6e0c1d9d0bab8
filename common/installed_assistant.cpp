#include "common/installed_assistant.h"

#include <openssl/evp.h>

#include "platform/folders.h"

std::string InstalledAssistantName(std::span<const uint8_t> program) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(program.data(), program.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length < 8)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "Corvane-";
    for (unsigned i = 0; i < 8; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0xF];
    }
    return name;
}

std::string InstalledAssistantFolder() {
    const std::filesystem::path programs =
        plat::GetSpecialFolder(plat::SpecialFolder::SystemPrograms);
    return programs.empty() ? std::string() : (programs / "game-launcher").string();
}
