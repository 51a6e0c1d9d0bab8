#pragma once
// The launcher checksum: CRC-32 of the executable with every per-copy placeholder resource left
// out, so that a launcher patched by a distributor keeps the checksum of its build; and its
// SHA-256 over the same bytes, which a signed manifest carries.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/sha256.h"

struct LauncherChecksumResult {
    uint32_t checksum = 0;
    int error = 0;  // system error code; 0 on success
};

// Size in bytes of a resource (type, id) of the executable the data belongs to, or nullopt when
// the resource does not exist.
using ResourceSizeLookup =
    std::function<std::optional<uint32_t>(const std::string& type, uint32_t id)>;

// The checksum of `data`: spans between the placeholder regions are fed to Crc32Update, starting
// from 0xFFFFFFFF. A placeholder region starts at the last occurrence of its marker in the data
// and is as long as the resource.
uint32_t ComputeLauncherChecksum(std::span<const uint8_t> data, const ResourceSizeLookup& sizes);
Sha256Digest ComputeLauncherDigest(std::span<const uint8_t> data, const ResourceSizeLookup& sizes);

struct PlaceholderSlot;
// Where the checksum takes a slot's region to start: the last occurrence of its marker text in
// the data, or nullopt when the text does not occur.
std::optional<size_t> FindPlaceholderMarker(std::span<const uint8_t> data,
                                            const PlaceholderSlot& slot);

// The size lookup for the running executable's own resources.
ResourceSizeLookup OwnResourceSizes();

// Reads the executable; returns 0 or a system error code.
using ExecutableReader = std::function<int(std::vector<uint8_t>& out)>;

struct LauncherChecksumOptions {
    ExecutableReader read;     // default: the running executable's own file
    ResourceSizeLookup sizes;  // default: the running executable's resources
    std::function<void(std::chrono::milliseconds)> sleep;  // default: std::this_thread
    int retries = 10;
    std::chrono::milliseconds retryDelay{250};
};

// LauncherChecksum(data or none). Without data the executable is read, retried after 250 ms up to
// 10 times when that fails; the last system error code is returned when every attempt failed.
LauncherChecksumResult LauncherChecksum(const std::vector<uint8_t>* data,
                                        const LauncherChecksumOptions& options = {});
