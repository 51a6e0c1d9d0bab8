#pragma once
// Ed25519 signatures over what an update server serves: a studio signs the manifest with its
// private key, and the launcher checks the signature with the public key it was given. Keys and
// signatures travel as text: one line of base64 each, the private key in PEM.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using UpdatePublicKey = std::array<uint8_t, 32>;
using UpdateSignature = std::array<uint8_t, 64>;

struct SigningKeyPair {
    std::string privatePem;
    std::string publicText;  // base64, one line without its line break
};

// A fresh key; nothing (with `error`) when the library cannot make one.
std::optional<SigningKeyPair> GenerateSigningKey(std::string& error);
// The public key of a private key in PEM; nothing (with `error`) when the text holds no Ed25519
// private key.
std::optional<UpdatePublicKey> PublicKeyOfPrivateKey(std::string_view privatePem,
                                                     std::string& error);
std::optional<UpdateSignature> SignBytes(std::string_view privatePem,
                                         std::span<const uint8_t> bytes, std::string& error);
bool VerifyBytes(const UpdatePublicKey& key, std::span<const uint8_t> bytes,
                 const UpdateSignature& signature);

std::string PublicKeyText(const UpdatePublicKey& key);
// Exactly the base64 of 32 bytes (blanks and line breaks around it are allowed); nothing else.
std::optional<UpdatePublicKey> ParsePublicKeyText(std::string_view text);
// The signature file's text: its base64 and a line break.
std::string SignatureText(const UpdateSignature& signature);
// Exactly the base64 of 64 bytes (blanks and line breaks around it are allowed); nothing else.
std::optional<UpdateSignature> ParseSignatureText(std::string_view text);
