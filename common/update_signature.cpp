/*
 * Ed25519 keys and signatures through OpenSSL's EVP interface, with every key and signature
 * carried as text. A private key arrives as PEM and is parsed again on each call by
 * ReadPrivateKey, which caps its size and refuses any other key type; key generation, public-key
 * extraction and signing all go through it. Verification instead builds the key from its 32 raw
 * public bytes. Base64 writes the text forms, and FromBase64 accepts only the single canonical
 * text of a given length. Smart pointers carrying the library's free functions own each key,
 * context and memory BIO.
 */
#include "common/update_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// A private key larger than this is no Ed25519 key in PEM.
constexpr size_t kMaxPemBytes = 16 * 1024;

std::string Base64(std::span<const uint8_t> bytes) {
    // EVP_EncodeBlock writes 4 characters per 3 bytes and a closing NUL: 32 bytes need 4*11+1 = 45
    // characters, 64 bytes need 89.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       int(bytes.size()));
    // The resize drops the NUL, leaving 44 or 88 characters; a negative result gives an empty
    // text.
    text.resize(size_t(std::max(length, 0)));
    return text;
}

// Only spaces, tabs, CR and LF are cut, and only at the two ends, so a signature file's closing
// line break is accepted.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The bytes of canonical base64 text of exactly N bytes.
template <size_t N>
std::optional<std::array<uint8_t, N>> FromBase64(std::string_view text) {
    text = Trimmed(text);
    // The length must be exact, 44 characters for N = 32 and 88 for N = 64, so wrapped or
    // shortened text fails here.
    if (text.size() != 4 * ((N + 2) / 3))
        return std::nullopt;
    std::vector<unsigned char> decoded(text.size() / 4 * 3 + 1);
    // EVP_DecodeBlock returns -1 on a bad character and otherwise counts the padding as zero
    // bytes: 44 characters give 33, of which the first 32 are kept.
    if (EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        int(text.size())) < int(N))
        return std::nullopt;
    std::array<uint8_t, N> bytes{};
    std::copy_n(decoded.begin(), N, bytes.begin());
    // Only the one text that encodes these bytes: no other padding, no stray characters.
    if (Base64(bytes) != text)
        return std::nullopt;
    return bytes;
}

KeyPtr ReadPrivateKey(std::string_view pem, std::string& error) {
    KeyPtr none(nullptr, EVP_PKEY_free);
    if (pem.size() > kMaxPemBytes) {
        error = "the key file is too large for a private key";
        return none;
    }
    // The memory BIO reads the caller's text in place, which lives for the whole call.
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    if (!bio) {
        error = "out of memory";
        return none;
    }
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // A readable key of another type, such as RSA, is refused here too.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        error = "the key file holds no Ed25519 private key in PEM";
        return none;
    }
    return key;
}

}  // namespace

std::optional<SigningKeyPair> GenerateSigningKey(std::string& error) {
    // The key is written as unencrypted PEM and then read back through PublicKeyOfPrivateKey, so
    // the public text comes from the same PEM the caller stores.
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        error = "the cryptographic library cannot make an Ed25519 key";
        return std::nullopt;
    }
    // The data points into the BIO's own buffer, so it is copied before the BIO is freed.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    SigningKeyPair pair;
    pair.privatePem.assign(data, size_t(std::max(length, 0L)));
    const std::optional<UpdatePublicKey> publicKey = PublicKeyOfPrivateKey(pair.privatePem, error);
    if (!publicKey)
        return std::nullopt;
    pair.publicText = PublicKeyText(*publicKey);
    return pair;
}

std::optional<UpdatePublicKey> PublicKeyOfPrivateKey(std::string_view privatePem,
                                                     std::string& error) {
    const KeyPtr key = ReadPrivateKey(privatePem, error);
    if (!key)
        return std::nullopt;
    UpdatePublicKey publicKey{};
    // length goes in as the buffer's size and comes back as the bytes written; anything other than
    // 32 is refused.
    size_t length = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length) != 1 ||
        length != publicKey.size()) {
        error = "the public key cannot be taken from the private key";
        return std::nullopt;
    }
    return publicKey;
}

std::optional<UpdateSignature> SignBytes(std::string_view privatePem,
                                         std::span<const uint8_t> bytes, std::string& error) {
    const KeyPtr key = ReadPrivateKey(privatePem, error);
    if (!key)
        return std::nullopt;
    MdContextPtr context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    UpdateSignature signature{};
    size_t length = signature.size();
    // Ed25519 signs in one shot: the digest argument is null and the whole message goes to a
    // single EVP_DigestSign.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, bytes.data(), bytes.size()) != 1 ||
        length != signature.size()) {
        error = "the signature cannot be made";
        return std::nullopt;
    }
    return signature;
}

bool VerifyBytes(const UpdatePublicKey& key, std::span<const uint8_t> bytes,
                 const UpdateSignature& signature) {
    const KeyPtr publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        EVP_PKEY_free);
    MdContextPtr context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Every failure, including a key the library rejects or a bad signature, returns false with no
    // reason given.
    return publicKey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), bytes.data(),
                            bytes.size()) == 1;
}

std::string PublicKeyText(const UpdatePublicKey& key) {
    return Base64(key);
}

std::optional<UpdatePublicKey> ParsePublicKeyText(std::string_view text) {
    return FromBase64<32>(text);
}

std::string SignatureText(const UpdateSignature& signature) {
    // 88 characters and a line break; ParseSignatureText trims the break away again.
    return Base64(signature) + "\n";
}

std::optional<UpdateSignature> ParseSignatureText(std::string_view text) {
    return FromBase64<64>(text);
}
