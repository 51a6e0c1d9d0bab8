#pragma once
// The CRC-32 engines behind Crc32, exposed so that tests and benchmarks can check and time each
// one. All work on the running register (the inverted CRC) and give identical results.
#include <cstddef>
#include <cstdint>

namespace crc32_impl {

// Slicing-by-16 tables: runs everywhere.
uint32_t RegisterPortable(const uint8_t* data, size_t count, uint32_t reg);
// Carry-less multiplication folding over 128-bit lanes (needs PCLMULQDQ and SSE4.1).
uint32_t RegisterPclmul(const uint8_t* data, size_t count, uint32_t reg);
// The same folding over 512-bit lanes (needs AVX-512 F/VL and VPCLMULQDQ).
uint32_t RegisterVpclmul512(const uint8_t* data, size_t count, uint32_t reg);

bool CpuHasPclmul();
bool CpuHasVpclmul512();

// Name of the engine Crc32 uses on this machine ("portable", "pclmul", "vpclmul512").
const char* SelectedEngine();

}  // namespace crc32_impl
