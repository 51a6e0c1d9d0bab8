#pragma once
// Record layouts of the ZIP format that the launcher reads and the publisher writes.
#include <cstdint>

namespace zipfmt {

inline constexpr uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr uint32_t kCentralSignature = 0x02014B50;
inline constexpr uint32_t kLocalSignature = 0x04034B50;
inline constexpr uint32_t kEndRecordSize = 22;
inline constexpr uint32_t kCentralFixedSize = 46;
inline constexpr uint32_t kLocalFixedSize = 30;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8Name = 0x0800;
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

}  // namespace zipfmt
