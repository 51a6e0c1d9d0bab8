#include "launcher/install/assistant_start.h"

#include <array>
#include <cstring>
#include <filesystem>

#include <openssl/rand.h>

namespace {

bool RandomBytes(uint8_t* out, size_t count) {
    return RAND_bytes(out, int(count)) == 1;
}

}  // namespace

std::string NewAssistantFileName() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr size_t kAlphabetSize = sizeof(kAlphabet) - 1;
    // Bytes at or above the largest multiple of 62 are skipped, so every character is as likely.
    constexpr unsigned kUsable = 256 - 256 % kAlphabetSize;
    std::string name = "Corvane.";
    while (name.size() < 14) {
        std::array<uint8_t, 16> bytes{};
        if (!RandomBytes(bytes.data(), bytes.size()))
            return {};
        for (uint8_t b : bytes) {
            if (b < kUsable && name.size() < 14)
                name += kAlphabet[b % kAlphabetSize];
        }
    }
    return name;
}

std::string NewAssistantSecret() {
    std::array<uint8_t, kAssistantSecretChars / 2> bytes{};
    if (!RandomBytes(bytes.data(), bytes.size()))
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string secret;
    for (uint8_t b : bytes) {
        secret += kHex[b >> 4];
        secret += kHex[b & 0xF];
    }
    return secret;
}

std::string AssistantPipeName(const std::string& assistantPath) {
    return "launcher_" + std::filesystem::path(assistantPath).filename().string();
}

bool AssistantNeedsElevation(uint32_t ownUid, const char* directStartSetting) {
    if (ownUid == 0)
        return false;
    return !(directStartSetting && std::strcmp(directStartSetting, "1") == 0);
}

std::vector<std::string> AssistantArguments(const std::string& assistantPath, uint32_t window,
                                            bool elevate) {
    std::vector<std::string> argv;
    if (elevate)
        argv.push_back(kElevationProgram);
    argv.push_back(assistantPath);
    argv.push_back(std::to_string(window));
    return argv;
}

plat::PipePeer AssistantPeer(bool elevated, uint32_t ownUid, uint32_t startedPid) {
    plat::PipePeer peer;
    peer.uid = elevated ? 0 : ownUid;
    peer.pid = startedPid;
    return peer;
}
