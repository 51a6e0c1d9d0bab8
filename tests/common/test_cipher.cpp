/*
 * Tests CCipher, which enciphers and deciphers bytes into a CBuffer under a key given as 32 hex
 * digits. Enciphering pads the input to the next multiple of 16 bytes, adding a whole block when
 * the input is already aligned. The known-answer table checks the leading blocks against fixed
 * ciphertexts and checks that the round trip restores the input, followed by a zero byte. Bad keys
 * and damaged input must fail and leave the output empty. ParseKeyHex is checked on its own for
 * the byte order of a parsed key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cipher.h"

namespace {

// Hex reads pairs of digits; a trailing odd digit is dropped because the loop needs i + 1 < size.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Only the counted bytes are copied, not the zero that Decipher places after them.
std::vector<uint8_t> Bytes(const CBuffer& buffer) {
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

struct KnownAnswer {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;  // without the padding block
};

// FIPS-197 appendix C.1 and NIST SP 800-38A F.1.1 (ECB-AES128).
const KnownAnswer kKnownAnswers[] = {
    {"fips197_c1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"sp800_38a_f11", "2B7E151628AED2A6ABF7158809CF4F3C",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
};

TEST(CipherTest, KnownAnswersEncipherAndDecipher) {
    for (const KnownAnswer& answer : kKnownAnswers) {
        SCOPED_TRACE(answer.name);
        std::vector<uint8_t> plain = Hex(answer.plain);
        std::vector<uint8_t> expected = Hex(answer.cipher);
        CBuffer enciphered;
        ASSERT_TRUE(
            CCipher::Encipher(answer.key, plain.data(), uint32_t(plain.size()), enciphered));
        // Whole blocks get one full block of padding.
        ASSERT_EQ(enciphered.GetLength(), plain.size() + 16);
        std::vector<uint8_t> got = Bytes(enciphered);
        // Only the first expected.size() bytes are compared, so the content of the padding block
        // is not checked here.
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + expected.size()), expected);

        CBuffer deciphered;
        ASSERT_TRUE(CCipher::Decipher(answer.key, enciphered.GetData(), enciphered.GetLength(),
                                      deciphered));
        EXPECT_EQ(Bytes(deciphered), plain);
        // The terminating zero sits right after the counted bytes.
        EXPECT_EQ(deciphered.GetData()[deciphered.GetLength()], 0);
    }
}

TEST(CipherTest, PaddedLengthIsNextMultipleOfBlock) {
    const char* key = "7C19E04B3AF85D2610C7BE93F4D2A658";
    for (uint32_t length : {0u, 1u, 15u, 16u, 17u, 32u, 33u}) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        CBuffer out;
        ASSERT_TRUE(
            CCipher::Encipher(key, reinterpret_cast<const uint8_t*>(text.data()), length, out));
        // Worked lengths: 0 and 15 give 16, 16 and 17 give 32, and 32 and 33 give 48.
        EXPECT_EQ(out.GetLength(), (length / 16 + 1) * 16);
        CBuffer back;
        ASSERT_TRUE(CCipher::Decipher(key, out.GetData(), out.GetLength(), back));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetData()), back.GetLength()),
                  text);
    }
}

TEST(CipherTest, RejectsBadKeys) {
    const uint8_t data[4] = {1, 2, 3, 4};
    // The rejected keys are null, empty, 31 digits, 33 digits, one with a non-hex letter, and one
    // with a space. Only exactly 32 hex digits are accepted.
    for (const char* key :
         {static_cast<const char*>(nullptr), "", "7C19E04B3AF85D2610C7BE93F4D2A65",
          "7C19E04B3AF85D2610C7BE93F4D2A6588", "7C19E04B3AF85D2610C7BE93F4D2A6G8",
          "7C19E04B3AF85D2610C7BE93F4D2A6 8"}) {
        SCOPED_TRACE(key ? key : "(null)");
        CBuffer out;
        EXPECT_FALSE(CCipher::Encipher(key, data, sizeof(data), out));
        EXPECT_EQ(out.GetLength(), 0u);
    }
    uint8_t parsed[16] = {};
    // Lowercase digits are accepted, and the first pair becomes byte 0: "7c" gives 0x7C and the
    // last pair "58" gives byte 15.
    ASSERT_TRUE(CCipher::ParseKeyHex("7c19e04b3af85d2610c7be93f4d2a658", parsed));
    EXPECT_EQ(parsed[0], 0x7C);
    EXPECT_EQ(parsed[15], 0x58);
}

TEST(CipherTest, DecipherFailsOnDamagedInput) {
    const char* key = "000102030405060708090a0b0c0d0e0f";
    std::vector<uint8_t> plain = Hex("00112233445566778899aabbccddeeff");
    CBuffer good;
    ASSERT_TRUE(CCipher::Encipher(key, plain.data(), uint32_t(plain.size()), good));
    std::vector<uint8_t> bytes = Bytes(good);

    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        const char* key;
    } cases[] = {
        {"not a whole block", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), key},
        {"padding block missing", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), key},
        {"wrong key", bytes, "0f0e0d0c0b0a09080706050403020100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer out;
        EXPECT_FALSE(CCipher::Decipher(c.key, c.input.data(), uint32_t(c.input.size()), out));
        EXPECT_EQ(out.GetLength(), 0u);
    }
}

}  // namespace
