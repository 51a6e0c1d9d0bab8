/*
 * Hashes the text with SHA-256 through OpenSSL's EVP_Digest and writes the first eight digest
 * bytes as hex, high nibble first, two digits per byte.
 */
#include "tools/publisher/short_digest.h"

#include <openssl/evp.h>

std::string ShortDigest(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < 8 && i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}
