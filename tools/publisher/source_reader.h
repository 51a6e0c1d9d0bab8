#pragma once
// Reads a game file in pieces, so that no file is ever held whole in memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/sha256.h"

inline constexpr size_t kSourcePieceBytes = 1u << 20;

// Calls `piece` with consecutive pieces of at most kSourcePieceBytes until the end of the file,
// and checks that the file still holds exactly `expectedSize` bytes (it may not change while it is
// published). False with `error` set when the file cannot be opened or read, when its size
// differs, or when `piece` returns false (then `error` is left to the caller's own words).
bool ReadInPieces(const std::filesystem::path& path, uint64_t expectedSize,
                  const std::function<bool(const uint8_t*, size_t)>& piece, std::string& error);

// The CRC-32 of a file read by ReadInPieces, and its SHA-256 in the same pass when asked for.
bool ChecksumFile(const std::filesystem::path& path, uint64_t expectedSize, uint32_t& crc,
                  std::string& error, Sha256Digest* sha256 = nullptr);
