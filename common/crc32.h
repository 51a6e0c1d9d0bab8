#pragma once
// Standard reflected CRC-32 (polynomial 0xEDB88320), as used for installed files, package
// contents and the launcher checksum.
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* data, size_t count);
// CRC of the bytes that gave `previous` followed by these bytes.
uint32_t Crc32Update(const void* data, size_t count, uint32_t previous);
