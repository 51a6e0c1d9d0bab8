// CRC-32 throughput beside zlib's crc32() and a plain memory read of the same buffer, so the
// figures show how close the checksum runs to memory speed; SHA-256 beside them is the floor of
// what checking a signed build costs over an unsigned one.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/crc32.h"
#include "common/crc32_impl.h"
#include "common/sha256.h"

namespace {

// One static buffer is shared by every benchmark in the process. It is refilled only when the
// requested size differs from the one it holds, so the fill never lands inside a timed loop.
// Because the generator is reseeded with the same value on every refill, a given size always
// yields the same bytes, and each benchmark checksums identical input. The returned reference
// stays valid only until a call with another size resizes the vector.
const std::vector<uint8_t>& Buffer(size_t size) {
    static std::vector<uint8_t> bytes;
    if (bytes.size() != size) {
        bytes.resize(size);
        std::mt19937_64 random(42);
        for (auto& b : bytes)
            b = uint8_t(random());
    }
    return bytes;
}

void Throughput(benchmark::State& state, size_t size) {
    // The library divides this byte count by the measured time to print throughput. For example,
    // 200 iterations over the 1 MiB buffer report 209715200 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Crc32(benchmark::State& state) {
    const auto& data = Buffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(data.data(), data.size()));
    Throughput(state, data.size());
    // The row is labelled with the name crc32_impl reports as selected, so figures from different
    // machines show which engine produced them.
    state.SetLabel(crc32_impl::SelectedEngine());
}

void BM_Crc32Portable(benchmark::State& state) {
    const auto& data = Buffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_impl::RegisterPortable(data.data(), data.size(), ~0u));
    Throughput(state, data.size());
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& data = Buffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), uInt(data.size())));
    Throughput(state, data.size());
}

void BM_Sha256(benchmark::State& state) {
    const auto& data = Buffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha256Of(data.data(), data.size()));
    Throughput(state, data.size());
}

void BM_MemoryRead(benchmark::State& state) {
    const auto& data = Buffer(size_t(state.range(0)));
    for (auto _ : state) {
        uint64_t sum = 0;
        // Only whole 8-byte words are read; a tail shorter than 8 bytes would be skipped, and both
        // registered sizes are multiples of 8. The memcpy loads each word without an unaligned
        // pointer access.
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, data.data() + i, 8);
            sum += word;
        }
        // Without this the unused sum would let the compiler drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    Throughput(state, data.size());
}

}  // namespace

// Benchmarks run in registration order, each at 1 MiB and then 16 MiB, so Buffer refills on every
// size change, outside the timed loops.
BENCHMARK(BM_Crc32)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_Sha256)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_MemoryRead)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_Crc32Portable)->Arg(1 << 20)->Arg(16 << 20);

BENCHMARK_MAIN();
