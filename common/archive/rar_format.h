#pragma once
// Block-level constants of the RAR 1.5-4.x archive format.
#include <cstddef>
#include <cstdint>

namespace rarfmt {

inline constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
inline constexpr size_t kMarkerSize = sizeof(kMarker);
// How far past the first 7 bytes the marker is looked for (room for a self-extracting module).
inline constexpr size_t kMarkerSearchSpan = 0xFFFF0;

// Every block starts with CRC16 (2), type (1), flags (2), header size (2).
inline constexpr size_t kBaseHeaderSize = 7;
inline constexpr size_t kMainHeaderSize = 13;
// File block: base header + pack size, unpacked size, host, CRC, time, version, method,
// name size, attributes.
inline constexpr size_t kFileHeaderFixedSize = 32;

enum BlockType : uint8_t {
    kBlockMarker = 0x72,
    kBlockMain = 0x73,
    kBlockFile = 0x74,
    kBlockComment = 0x75,
    kBlockAuthenticity = 0x76,
    kBlockOldSub = 0x77,
    kBlockRecovery = 0x78,
    kBlockAuthenticity2 = 0x79,
    kBlockService = 0x7A,
    kBlockEnd = 0x7B,
};

// Flag of every block: a 32-bit "added size" follows the base header.
inline constexpr uint16_t kFlagLongBlock = 0x8000;

// Main header flags.
inline constexpr uint16_t kMainVolume = 0x0001;
inline constexpr uint16_t kMainSolid = 0x0008;
inline constexpr uint16_t kMainEncryptedHeaders = 0x0080;

// File header flags.
inline constexpr uint16_t kFileSplitBefore = 0x0001;
inline constexpr uint16_t kFileSplitAfter = 0x0002;
inline constexpr uint16_t kFileEncrypted = 0x0004;
inline constexpr uint16_t kFileSolid = 0x0010;
inline constexpr uint16_t kFileDictionaryMask = 0x00E0;  // all three set: a folder
inline constexpr uint16_t kFileLarge = 0x0100;
inline constexpr uint16_t kFileUnicodeName = 0x0200;
inline constexpr uint16_t kFileSalt = 0x0400;
inline constexpr uint16_t kFileExtTime = 0x1000;

inline constexpr uint8_t kMethodStore = 0x30;
inline constexpr uint8_t kHostWin32 = 2;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

}  // namespace rarfmt
