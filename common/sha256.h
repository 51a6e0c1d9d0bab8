#pragma once
// SHA-256 of bytes that arrive in pieces, and its hex form as manifests carry it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    // The digest of everything given since the start (or the last Final); starts again after.
    Sha256Digest Final();

private:
    struct Context;
    Context* context_;
};

Sha256Digest Sha256Of(const void* data, size_t size);

// 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);
// Exactly 64 hex digits (either case); nothing otherwise.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);
