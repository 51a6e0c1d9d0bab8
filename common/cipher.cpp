/*
 * Enciphers and deciphers whole buffers with AES-128-ECB through OpenSSL's EVP interface. The
 * one-shot Encipher and Decipher parse the hex key, set up a CCipher, run it and wipe their copy
 * of the key. A CCipher's context serves one Run only: Run frees it on success and on failure, so
 * each further run needs InitAes128Ecb first.
 */
#include "common/cipher.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "common/digest_text.h"

namespace {

bool RunOnce(const char* keyHex, bool encipher, const uint8_t* data, uint32_t length,
             CBuffer& out) {
    uint8_t key[CCipher::kAes128KeySize];
    if (!CCipher::ParseKeyHex(keyHex, key))
        return false;
    CCipher cipher;
    bool ok = cipher.InitAes128Ecb(key, encipher) && cipher.Run(data, length, out);
    // The key copy is wiped whether or not the run succeeded.
    OPENSSL_cleanse(key, sizeof(key));
    return ok;
}

}  // namespace

CCipher::~CCipher() {
    Free();
}

void CCipher::Free() {
    if (context_)
        EVP_CIPHER_CTX_free(context_);
    context_ = nullptr;
}

bool CCipher::ParseKeyHex(const char* keyHex, uint8_t key[kAes128KeySize]) {
    if (!keyHex || std::strlen(keyHex) != kAes128KeySize * 2)
        return false;
    // Digits go into a local copy so that a bad pair leaves key untouched; the copy is wiped once
    // moved. For example a first pair "0a" gives a first byte of 0x0a.
    uint8_t parsed[kAes128KeySize];
    for (uint32_t i = 0; i < kAes128KeySize; ++i) {
        int high = HexDigitValue(keyHex[2 * i]);
        int low = HexDigitValue(keyHex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed[i] = uint8_t(high << 4 | low);
    }
    std::memcpy(key, parsed, kAes128KeySize);
    OPENSSL_cleanse(parsed, sizeof(parsed));
    return true;
}

bool CCipher::InitAes128Ecb(const uint8_t key[kAes128KeySize], bool encipher) {
    // Any earlier context is freed first, so init may be called again on the same object.
    Free();
    context_ = EVP_CIPHER_CTX_new();
    if (!context_)
        return false;
    encipher_ = encipher;
    if (EVP_CipherInit_ex(context_, EVP_aes_128_ecb(), nullptr, key, nullptr, encipher ? 1 : 0) !=
        1) {
        Free();
        return false;
    }
    return true;
}

bool CCipher::Run(const uint8_t* data, uint32_t length, CBuffer& out) {
    out.Clear();
    if (!context_ || (!data && length != 0))
        return false;
    // Room for the padding block on the way in, and for the terminating zero on the way out.
    const uint32_t extra = encipher_ ? 2 * kAesBlockSize : kAesBlockSize + 1;
    // EVP takes int lengths, so the input plus the reserved room must fit an int.
    if (length > uint32_t(INT_MAX) - extra)
        return false;
    if (!out.SetCapacity(length + extra))
        return false;
    uint8_t* target = out.GetWritePtr(length + extra);
    if (!target)
        return false;
    int updated = 0;
    int finished = 0;
    if (EVP_CipherUpdate(context_, target, &updated, data, int(length)) != 1 ||
        EVP_CipherFinal_ex(context_, target + updated, &finished) != 1) {
        Free();
        return false;
    }
    // Freed after success too: a second Run on this object fails until InitAes128Ecb is called
    // again.
    Free();
    const uint32_t produced = uint32_t(updated) + uint32_t(finished);
    if (!encipher_)
        target[produced] = 0;
    return out.Commit(produced);
}

bool CCipher::Encipher(const char* keyHex, const uint8_t* data, uint32_t length, CBuffer& out) {
    out.Clear();
    return RunOnce(keyHex, true, data, length, out);
}

bool CCipher::Decipher(const char* keyHex, const uint8_t* data, uint32_t length, CBuffer& out) {
    out.Clear();
    bool ok = RunOnce(keyHex, false, data, length, out);
    // Run never commits on failure, but clearing here keeps out empty on every failure path.
    if (!ok)
        out.Clear();
    return ok;
}
