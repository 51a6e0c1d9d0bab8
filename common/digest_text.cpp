/*
 * Gives the value of one hex digit and the leading lowercase hex digits of a bytes' SHA-256
 * digest, each digest byte giving up to two digits.
 */
#include "common/digest_text.h"

#include <openssl/evp.h>

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Sha256HexPrefix(std::span<const uint8_t> bytes, size_t digits) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length && text.size() < digits; ++i) {
        text += kHex[digest[i] >> 4];
        // An odd count stops after a high nibble: five digits take bytes 0 to 2, byte 2 giving
        // only its high digit.
        if (text.size() < digits)
            text += kHex[digest[i] & 0xF];
    }
    return text;
}
