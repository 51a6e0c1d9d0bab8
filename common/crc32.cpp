/*
 * Computes CRC-32 with one of three engines that all take and return the inverted running
 * register: a slicing-by-16 table engine, a PCLMULQDQ folding engine over four 128-bit lanes, and
 * a VPCLMULQDQ engine over four 512-bit registers. The wide engines consume the bulk in large
 * blocks, and FinishLanes folds their lanes into one, consumes the remaining whole 16-byte blocks
 * and reduces to 32 bits. The last bytes, fewer than 16, go through the byte table. Select picks
 * the widest engine the CPU supports once per process, and Crc32Update inverts the register around
 * the chosen engine.
 */
#include "common/crc32.h"

#include <array>

#include "common/crc32_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC32_HAVE_X86 1
#else
#define CRC32_HAVE_X86 0
#endif

namespace crc32_impl {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

// Table 0 is the classic byte table; table k advances a byte through k further zero bytes, so
// sixteen lookups consume sixteen bytes at once.
constexpr SliceTables MakeTables() {
    SliceTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight shift steps per byte value, XORing in the polynomial whenever a set bit drops out.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Computed at compile time: ready before any thread can ask for a checksum.
constexpr SliceTables kTables = MakeTables();

inline uint32_t Load32(const uint8_t* p) {
    // Little-endian assembly whatever the host byte order, with no alignment needed.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t Bytewise(const uint8_t* p, size_t n, uint32_t reg) {
    // One table step per byte; used for tails under 16 bytes and for any input the wide engines do
    // not take.
    for (size_t i = 0; i < n; ++i)
        reg = kTables[0][(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

}  // namespace

uint32_t RegisterPortable(const uint8_t* p, size_t n, uint32_t reg) {
    const auto& t = kTables;
    while (n >= 16) {
        // Only the first word takes the register, as the register covers four bytes. The block's
        // first byte still has fifteen bytes after it, so it uses table 15; the last byte uses
        // table 0.
        const uint32_t w0 = Load32(p) ^ reg;
        const uint32_t w1 = Load32(p + 4);
        const uint32_t w2 = Load32(p + 8);
        const uint32_t w3 = Load32(p + 12);
        reg = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^
              t[12][w0 >> 24] ^ t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^
              t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^ t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^
              t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^ t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^
              t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
        p += 16;
        n -= 16;
    }
    return Bytewise(p, n, reg);
}

#if CRC32_HAVE_X86

namespace {

// Folding constants for the reflected polynomial: for a fold across D bits the pair is
// (x^(D+32) mod P, x^(D-32) mod P), bit-reflected and shifted left by one.
alignas(16) constexpr uint64_t kFold128[2] = {0x1751997d0, 0x0ccaa009e};
alignas(16) constexpr uint64_t kFold512[2] = {0x154442bd4, 0x1c6e41596};
// The wide engine uses the same pair in each of its four lanes.
alignas(64) constexpr uint64_t kFold2048x4[8] = {0x11542778a, 0x1322d1430, 0x11542778a,
                                                 0x1322d1430, 0x11542778a, 0x1322d1430,
                                                 0x11542778a, 0x1322d1430};
alignas(64) constexpr uint64_t kFold512x4[8] = {0x154442bd4, 0x1c6e41596, 0x154442bd4, 0x1c6e41596,
                                                0x154442bd4, 0x1c6e41596, 0x154442bd4, 0x1c6e41596};
alignas(16) constexpr uint64_t kFold64[2] = {0x163cd6124, 0};
// P' (the polynomial with x^32) and the Barrett constant floor(x^64 / P), both reflected.
alignas(16) constexpr uint64_t kBarrett[2] = {0x1db710641, 0x1f7011641};

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds four 128-bit lanes (x1 holds the earliest bytes) and the remaining whole 16-byte blocks
// into one lane, then reduces it to the 32-bit register.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishLanes(__m128i x1, __m128i x2, __m128i x3,
                                                              __m128i x4, const uint8_t*& p,
                                                              size_t& n) {
    const __m128i k128 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
    x1 = _mm_xor_si128(Fold(x1, k128), x2);
    x1 = _mm_xor_si128(Fold(x1, k128), x3);
    x1 = _mm_xor_si128(Fold(x1, k128), x4);
    // Remaining whole 16-byte blocks fold into the single lane; afterwards n is below 16 and p
    // points at the bytes left for Bytewise.
    while (n >= 16) {
        x1 = _mm_xor_si128(Fold(x1, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    // 128 -> 96 bits, then 96 -> 64 bits.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // The reduction uses carry-less products with the constants above, with low32 keeping the low
    // 32 bits of each 64-bit half; the result is read from the second 32-bit element.
    x2 = _mm_clmulepi64_si128(x1, k128, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    const __m128i k64 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k64, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction to 32 bits.
    const __m128i barrett = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldPclmul(const uint8_t* p, size_t n,
                                                             uint32_t reg) {
    // The caller guarantees at least 64 bytes. The register enters the low 32 bits of the first
    // lane, where it meets the first four data bytes, as in the portable engine.
    __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(reg)));
    __m128i x2 = Load128(p + 16), x3 = Load128(p + 32), x4 = Load128(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
    // Each lane steps forward 64 bytes per round, so the four lanes stay interleaved and are
    // combined only in FinishLanes, earliest lane first.
    while (n >= 64) {
        x1 = _mm_xor_si128(Fold(x1, k512), Load128(p));
        x2 = _mm_xor_si128(Fold(x2, k512), Load128(p + 16));
        x3 = _mm_xor_si128(Fold(x3, k512), Load128(p + 32));
        x4 = _mm_xor_si128(Fold(x4, k512), Load128(p + 48));
        p += 64;
        n -= 64;
    }
    reg = FinishLanes(x1, x2, x3, x4, p, n);
    return Bytewise(p, n, reg);
}

#define CRC32_AVX512_TARGET "avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1"

__attribute__((target(CRC32_AVX512_TARGET))) inline __m512i Load512(const uint8_t* at) {
    return _mm512_loadu_si512(at);
}

__attribute__((target(CRC32_AVX512_TARGET))) inline __m512i Fold512(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                            _mm512_clmulepi64_epi128(x, k, 0x11));
}

__attribute__((target(CRC32_AVX512_TARGET))) uint32_t FoldVpclmul512(const uint8_t* p, size_t n,
                                                                     uint32_t reg) {
    // The caller guarantees at least 256 bytes; the register meets the first four data bytes in
    // the lowest lane of z0.
    __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(int(reg))));
    __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = _mm512_load_si512(kFold2048x4);
    // Each of the sixteen 128-bit lanes steps forward 256 bytes per round.
    while (n >= 256) {
        z0 = _mm512_xor_si512(Fold512(z0, k2048), Load512(p));
        z1 = _mm512_xor_si512(Fold512(z1, k2048), Load512(p + 64));
        z2 = _mm512_xor_si512(Fold512(z2, k2048), Load512(p + 128));
        z3 = _mm512_xor_si512(Fold512(z3, k2048), Load512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k512 = _mm512_load_si512(kFold512x4);
    // Each lane of z1 follows the matching lane of z0 by 64 bytes, so a 512-bit fold joins them
    // lane by lane.
    z0 = _mm512_xor_si512(Fold512(z0, k512), z1);
    z0 = _mm512_xor_si512(Fold512(z0, k512), z2);
    z0 = _mm512_xor_si512(Fold512(z0, k512), z3);
    while (n >= 64) {
        z0 = _mm512_xor_si512(Fold512(z0, k512), Load512(p));
        p += 64;
        n -= 64;
    }
    // Fewer than 64 bytes remain here. The four lanes of z0 go to FinishLanes in memory order, so
    // the first lane holds the earliest bytes.
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, z0);
    reg = FinishLanes(Load128(lanes), Load128(lanes + 16), Load128(lanes + 32), Load128(lanes + 48),
                      p, n);
    return Bytewise(p, n, reg);
}

}  // namespace

bool CpuHasPclmul() {
    // Calling __builtin_cpu_init first keeps the checks valid even from static initialisers that
    // run before the runtime has set up its CPU data.
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool CpuHasVpclmul512() {
    __builtin_cpu_init();
    // Includes the PCLMUL check because the wide engine finishes through FinishLanes and falls
    // back to RegisterPclmul.
    return CpuHasPclmul() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("vpclmulqdq");
}

uint32_t RegisterPclmul(const uint8_t* p, size_t n, uint32_t reg) {
    // Below 64 bytes the four lanes cannot be filled, so the table engine takes the input.
    return n >= 64 ? FoldPclmul(p, n, reg) : RegisterPortable(p, n, reg);
}

uint32_t RegisterVpclmul512(const uint8_t* p, size_t n, uint32_t reg) {
    // Example with 300 bytes: the wide loop takes 256 bytes, FinishLanes folds in two 16-byte
    // blocks, and Bytewise handles the last 12.
    return n >= 256 ? FoldVpclmul512(p, n, reg) : RegisterPclmul(p, n, reg);
}

#else

// On other targets these report no support, so Select settles on the portable engine.
bool CpuHasPclmul() {
    return false;
}
bool CpuHasVpclmul512() {
    return false;
}
uint32_t RegisterPclmul(const uint8_t* p, size_t n, uint32_t reg) {
    return RegisterPortable(p, n, reg);
}
uint32_t RegisterVpclmul512(const uint8_t* p, size_t n, uint32_t reg) {
    return RegisterPortable(p, n, reg);
}

#endif

namespace {

using Engine = uint32_t (*)(const uint8_t*, size_t, uint32_t);

struct Selection {
    Engine engine;
    const char* name;
};

Selection Select() {
    if (CpuHasVpclmul512())
        return {RegisterVpclmul512, "vpclmul512"};
    if (CpuHasPclmul())
        return {RegisterPclmul, "pclmul"};
    return {RegisterPortable, "portable"};
}

// Chosen once; function-local so that it is ready even for callers in other static initialisers.
const Selection& Selected() {
    // C++ initialises a function-local static exactly once, even when several threads call first
    // at the same time.
    static const Selection selection = Select();
    return selection;
}

}  // namespace

const char* SelectedEngine() {
    return Selected().name;
}

}  // namespace crc32_impl

uint32_t Crc32(const void* data, size_t count) {
    return Crc32Update(data, count, 0);
}

uint32_t Crc32Update(const void* data, size_t count, uint32_t previous) {
    // Zero bytes leave the CRC unchanged and never reach an engine, so data is not read.
    if (count == 0)
        return previous;
    // Crc32 passes 0, so the register starts as all ones; inverting the result back lets a
    // returned CRC be passed again as previous.
    return ~crc32_impl::Selected().engine(static_cast<const uint8_t*>(data), count, ~previous);
}
