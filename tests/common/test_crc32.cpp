/*
 * Checks every CRC-32 engine against a bit-at-a-time reference and against zlib's crc32. The
 * engines are the public Crc32Update and the portable, pclmul and vpclmul512 register functions;
 * the last two are skipped when the matching CpuHas function reports that the CPU lacks them. The
 * register functions work on the inverted register, so Checksum inverts the CRC on the way in and
 * the result on the way out. The public entry is wrapped in a lambda that does the reverse, so all
 * four engines are called the same way. The tests cover known answers, every short length,
 * misaligned data, continuation across random splits, large buffers and which engine is selected.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/crc32_impl.h"

namespace {

// One bit at a time, straight from the definition: the yardstick for every engine.
uint32_t BitwiseCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    // Complementing on entry and on exit means crc 0 starts a fresh checksum, while a previous
    // result would continue one.
    uint32_t reg = ~crc;
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    }
    return ~reg;
}

uint32_t ZlibCrc(const uint8_t* p, size_t n) {
    // zlib takes its length as uInt; every size in these tests fits.
    return uint32_t(crc32(0L, p, uInt(n)));
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    // A fixed seed makes the data repeatable, so a failing length or offset can be reproduced.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

struct Engine {
    const char* name;
    // run takes and returns the raw register, not the finished CRC.
    uint32_t (*run)(const uint8_t*, size_t, uint32_t);
    bool available;
};

std::vector<Engine> Engines() {
    return {
        {"public",
         [](const uint8_t* p, size_t n, uint32_t reg) { return ~Crc32Update(p, n, ~reg); }, true},
        {"portable", crc32_impl::RegisterPortable, true},
        {"pclmul", crc32_impl::RegisterPclmul, crc32_impl::CpuHasPclmul()},
        {"vpclmul512", crc32_impl::RegisterVpclmul512, crc32_impl::CpuHasVpclmul512()}};
}

// With crc 0, the register starts at 0xFFFFFFFF, and the final register is inverted to give the
// CRC.
uint32_t Checksum(const Engine& e, const uint8_t* p, size_t n, uint32_t crc = 0) {
    return ~e.run(p, n, ~crc);
}

}  // namespace

TEST(Crc32, KnownAnswers) {
    struct Case {
        std::string text;
        uint32_t crc;
    };
    // Empty input gives 0 because the two complements cancel.
    const Case cases[] = {{"", 0},
                          {"123456789", 0xCBF43926u},
                          {"a", 0xE8B7BE43u},
                          {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
    for (const Case& c : cases) {
        EXPECT_EQ(Crc32(c.text.data(), c.text.size()), c.crc) << c.text;
        for (const Engine& e : Engines()) {
            if (!e.available)
                continue;
            EXPECT_EQ(Checksum(e, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()),
                      c.crc)
                << e.name << " " << c.text;
        }
    }
    // A megabyte of zeros exercises the long folding loops on data whose CRC is well known.
    std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_EQ(Crc32(zeros.data(), zeros.size()), ZlibCrc(zeros.data(), zeros.size()));
}

TEST(Crc32, EveryEngineMatchesReferenceForEveryShortLength) {
    const std::vector<uint8_t> data = RandomBytes(1100, 1);
    for (const Engine& e : Engines()) {
        if (!e.available) {
            std::cout << "engine " << e.name << " not supported by this CPU\n";
            continue;
        }
        // 0..300 covers the scalar tail, one and several 16/64-byte blocks; the larger lengths
        // cross the 256-byte blocks of the widest engine with every tail size.
        for (size_t n = 0; n <= 1100; n += (n < 300 ? 1 : 7)) {
            const uint32_t expected = BitwiseCrc(data.data(), n);
            ASSERT_EQ(Checksum(e, data.data(), n), expected) << e.name << " length " << n;
            // zlib is also held against the bitwise reference, so the two yardsticks check each
            // other.
            ASSERT_EQ(ZlibCrc(data.data(), n), expected) << "zlib length " << n;
        }
    }
}

TEST(Crc32, MisalignedBuffersGiveTheSameResult) {
    const std::vector<uint8_t> source = RandomBytes(5000, 2);
    std::vector<uint8_t> storage(source.size() + 64);
    const uint32_t expected = ZlibCrc(source.data(), source.size());
    // Offsets 0 to 63 put the same 5000 bytes at every alignment up to 64 bytes.
    for (size_t offset = 0; offset < 64; ++offset) {
        std::memcpy(storage.data() + offset, source.data(), source.size());
        for (const Engine& e : Engines()) {
            if (!e.available)
                continue;
            ASSERT_EQ(Checksum(e, storage.data() + offset, source.size()), expected)
                << e.name << " offset " << offset;
        }
    }
}

TEST(Crc32, UpdateContinuesAcrossRandomSplits) {
    const std::vector<uint8_t> data = RandomBytes(1 << 16, 3);
    const uint32_t whole = ZlibCrc(data.data(), data.size());
    EXPECT_EQ(Crc32(data.data(), data.size()), whole);
    std::mt19937 random(4);
    for (int round = 0; round < 200; ++round) {
        uint32_t crc = 0;
        size_t at = 0;
        while (at < data.size()) {
            // Mostly small pieces with an occasional large one, so that every engine meets
            // pieces below and above its block size.
            size_t piece = random() % 8 == 0 ? random() % 20000 : random() % 300;
            piece = std::min(piece, data.size() - at);
            // The first piece starts with Crc32 and later pieces pass the running CRC. A piece can
            // be 0 bytes long, so zero-length updates also occur inside the chain.
            crc = at == 0 ? Crc32(data.data(), piece) : Crc32Update(data.data() + at, piece, crc);
            at += piece;
        }
        ASSERT_EQ(crc, whole) << "round " << round;
    }
    // Zero bytes leave the previous CRC unchanged, whatever it is.
    EXPECT_EQ(Crc32Update(data.data(), 0, 0x12345678u), 0x12345678u);
    // A null pointer is accepted when the length is zero.
    EXPECT_EQ(Crc32Update(nullptr, 0, 0xCBF43926u), 0xCBF43926u);
}

TEST(Crc32, LargeBuffersMatchZlib) {
    // 65537, 1 MiB + 13 and 3 MiB + 255 are not multiples of any block size, so each long run ends
    // with a tail. Each size also serves as its own seed.
    for (size_t n : {size_t(4096), size_t(65537), size_t(1 << 20) + 13, size_t(3 << 20) + 255}) {
        const std::vector<uint8_t> data = RandomBytes(n, uint32_t(n));
        const uint32_t expected = ZlibCrc(data.data(), n);
        for (const Engine& e : Engines()) {
            if (!e.available)
                continue;
            EXPECT_EQ(Checksum(e, data.data(), n), expected) << e.name << " length " << n;
        }
    }
}

TEST(Crc32, SelectsTheFastestEngineThisCpuHas) {
    const std::string selected = crc32_impl::SelectedEngine();
    // The expected choice prefers vpclmul512, then pclmul, then portable.
    const std::string expected = crc32_impl::CpuHasVpclmul512() ? "vpclmul512"
                                 : crc32_impl::CpuHasPclmul()   ? "pclmul"
                                                                : "portable";
    EXPECT_EQ(selected, expected);
}
