/*
 * Wraps an OpenSSL SHA-256 digest context behind a private struct, and converts digests to and
 * from 64 hex digits. Any OpenSSL failure aborts the process, so callers never receive a partial
 * or unset digest.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "common/digest_text.h"

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(new Context) {
    context_->md = EVP_MD_CTX_new();
    // Without a context no digest can be trusted: better to stop than to compare garbage.
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        std::abort();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_->md);
    delete context_;
}

void Sha256::Update(const void* data, size_t size) {
    // An update of zero bytes makes no OpenSSL call.
    if (size > 0 && EVP_DigestUpdate(context_->md, data, size) != 1)
        std::abort();
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // The length must fill the 32-byte array. The context is set up again after finishing, so the
    // next Update starts a fresh digest.
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size() ||
        EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        std::abort();
    return digest;
}

Sha256Digest Sha256Of(const void* data, size_t size) {
    Sha256 sha;
    sha.Update(data, size);
    return sha.Final();
}

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const uint8_t byte : digest) {
        // The high nibble comes first: byte 0xA7 gives "a7".
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view text) {
    if (text.size() != 64)
        return std::nullopt;
    Sha256Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        // Each byte comes from two digits, high first; HexDigitValue returns a negative value for
        // anything that is not a hex digit, and such a text gives nothing.
        const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = uint8_t(high << 4 | low);
    }
    return digest;
}
