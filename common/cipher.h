#pragma once
// Owner of one OpenSSL cipher context for one enciphering or deciphering run. AES-128 in ECB mode
// with PKCS#7 padding; the key arrives as 32 hexadecimal digits from a setting, never built in.
#include <cstdint>

#include "common/buffer.h"

struct evp_cipher_ctx_st;

class CCipher {
public:
    static constexpr uint32_t kAesBlockSize = 16;
    static constexpr uint32_t kAes128KeySize = 16;

    CCipher() = default;
    virtual ~CCipher();
    CCipher(const CCipher&) = delete;
    CCipher& operator=(const CCipher&) = delete;

    // Exactly 32 hexadecimal digits (either case) into 16 bytes, the first pair being the first
    // byte. Anything else (null, other length, a non-hex pair) fails and leaves key untouched.
    static bool ParseKeyHex(const char* keyHex, uint8_t key[kAes128KeySize]);

    // Creates the context for AES-128-ECB in the given direction; padding stays on.
    bool InitAes128Ecb(const uint8_t key[kAes128KeySize], bool encipher);
    // Runs update and final over the input and replaces out's content with the result.
    // Deciphering leaves a zero byte after the plain text, outside the counted length.
    bool Run(const uint8_t* data, uint32_t length, CBuffer& out);

    bool IsEnciphering() const { return encipher_; }
    void Free();

    // One-shot forms: the key as hex text; false on any key, cipher or padding failure, with out
    // left empty.
    static bool Encipher(const char* keyHex, const uint8_t* data, uint32_t length, CBuffer& out);
    static bool Decipher(const char* keyHex, const uint8_t* data, uint32_t length, CBuffer& out);

private:
    evp_cipher_ctx_st* context_ = nullptr;
    bool encipher_ = false;
};
