// Signatures and digests of served updates: what one key signs verifies with that key only, any
// changed byte fails, and the texts that carry keys, signatures and digests are read only in
// their one exact form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "common/update_signature.h"

namespace {

// Views the string's bytes without copying, so the view is valid only while the string lives. A
// temporary such as Bytes("x") lasts until the end of the full expression.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, KnownDigestsInOnePieceAndInManyAndTheirHexForm) {
    // FIPS 180-2 examples.
    EXPECT_EQ(Sha256Hex(Sha256Of("abc", 3)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(Sha256Of("", 0)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 777 is not a multiple of SHA-256's 64-byte block, so the pieces straddle block boundaries.
    // The last piece is 100000 - 128 * 777 = 544 bytes.
    const std::string text(100000, 'q');
    Sha256 pieces;
    for (size_t at = 0; at < text.size(); at += 777)
        pieces.Update(text.data() + at, std::min<size_t>(777, text.size() - at));
    const Sha256Digest whole = Sha256Of(text.data(), text.size());
    EXPECT_EQ(pieces.Final(), whole);
    // Hex text round-trips to the same digest.
    EXPECT_EQ(ParseSha256Hex(Sha256Hex(whole)), whole);

    // Upper-case hex must parse to the same digest as lower case.
    std::string upper = Sha256Hex(whole);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseSha256Hex(upper), whole);
    // Rejected inputs: 63 digits, 65 digits, a non-hex digit, and 64 spaces.
    for (const std::string& bad : {Sha256Hex(whole).substr(1), Sha256Hex(whole) + "0",
                                   "g" + Sha256Hex(whole).substr(1), std::string(64, ' ')})
        EXPECT_FALSE(ParseSha256Hex(bad).has_value()) << bad;
}

class UpdateSigning : public ::testing::Test {
protected:
    // Each test gets a newly generated key pair. A failed generation stops the test here with the
    // reason.
    void SetUp() override {
        std::string error;
        std::optional<SigningKeyPair> pair = GenerateSigningKey(error);
        ASSERT_TRUE(pair) << error;
        key_ = *pair;
    }
    SigningKeyPair key_;
};

TEST_F(UpdateSigning, ASignatureVerifiesWithItsKeyAloneAndOverTheSameBytesAlone) {
    const std::string manifest = "<update clientVersion=\"1.0\"/>";
    std::string error;
    const std::optional<UpdateSignature> signature =
        SignBytes(key_.privatePem, Bytes(manifest), error);
    ASSERT_TRUE(signature) << error;
    const std::optional<UpdatePublicKey> publicKey = ParsePublicKeyText(key_.publicText);
    ASSERT_TRUE(publicKey);
    // The public key derived from the private PEM must equal the one parsed from the published
    // text.
    EXPECT_EQ(PublicKeyOfPrivateKey(key_.privatePem, error), publicKey);
    EXPECT_TRUE(VerifyBytes(*publicKey, Bytes(manifest), *signature));

    std::string changed = manifest;
    // Flipping one bit of the signed bytes must break verification.
    changed[10] ^= 1;
    EXPECT_FALSE(VerifyBytes(*publicKey, Bytes(changed), *signature));
    UpdateSignature flipped = *signature;
    // Flipping one bit of the signature itself must also break it.
    flipped[63] ^= 0x80;
    EXPECT_FALSE(VerifyBytes(*publicKey, Bytes(manifest), flipped));

    std::optional<SigningKeyPair> other = GenerateSigningKey(error);
    ASSERT_TRUE(other);
    // A signature from this key must not verify under a freshly generated other key.
    EXPECT_FALSE(VerifyBytes(*ParsePublicKeyText(other->publicText), Bytes(manifest), *signature));

    // The signature file's text reads back to the same signature.
    EXPECT_EQ(ParseSignatureText(SignatureText(*signature)), signature);
}

TEST_F(UpdateSigning, OnlyTheExactTextsOfKeysAndSignaturesAreRead) {
    std::string error;
    const UpdateSignature signature = *SignBytes(key_.privatePem, Bytes("x"), error);
    const std::string signatureText = SignatureText(signature);
    // Whitespace around the key text is tolerated, unlike a blank inside a signature in the cases
    // below.
    EXPECT_TRUE(ParsePublicKeyText("  " + key_.publicText + "\n").has_value());
    EXPECT_TRUE(ParseSignatureText(signatureText).has_value());
    struct Case {
        const char* name;
        std::string text;
        bool isKey;
    } cases[] = {
        {"key cut short", key_.publicText.substr(4), true},
        {"key too long", key_.publicText + "AAAA", true},
        {"key with a stray character", "*" + key_.publicText.substr(1), true},
        {"key with another padding", key_.publicText.substr(0, 42) + "==", true},
        {"signature as a key", signatureText, true},
        {"empty key", "", true},
        {"signature cut short", signatureText.substr(0, 40), false},
        {"key as a signature", key_.publicText, false},
        {"blank inside", signatureText.substr(0, 10) + " " + signatureText.substr(11), false},
    };
    // Each case is fed to the parser for the kind it claims to be, and each must be refused.
    for (const Case& c : cases) {
        if (c.isKey)
            EXPECT_FALSE(ParsePublicKeyText(c.text).has_value()) << c.name;
        else
            EXPECT_FALSE(ParseSignatureText(c.text).has_value()) << c.name;
    }
    // Signing must refuse an empty string, non-key text, a public key in place of the private PEM,
    // and a 20000-character run. Each refusal must give a reason.
    for (const std::string& pem :
         {std::string(), std::string("not a key"), key_.publicText, std::string(20000, 'A')}) {
        std::string why;
        EXPECT_FALSE(SignBytes(pem, Bytes("x"), why).has_value());
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
