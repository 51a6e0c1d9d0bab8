#include "launcher/config/launcher_checksum.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "common/sha256.h"
#include "launcher/config/placeholders.h"
#include "platform/resources.h"

namespace {

// Position of the last occurrence of `needle` in `data`, or nullopt.
std::optional<size_t> FindLast(std::span<const uint8_t> data, std::string_view needle) {
    auto found = std::find_end(data.begin(), data.end(), needle.begin(), needle.end(),
                               [](uint8_t a, char b) { return a == uint8_t(b); });
    if (needle.empty() || found == data.end())
        return std::nullopt;
    return size_t(found - data.begin());
}

}  // namespace

std::optional<size_t> FindPlaceholderMarker(std::span<const uint8_t> data,
                                            const PlaceholderSlot& slot) {
    return FindLast(data, slot.marker);
}

namespace {

// The per-copy placeholder regions of the data, sorted by their start.
std::vector<std::pair<size_t, size_t>> ExcludedRegions(std::span<const uint8_t> data,
                                                       const ResourceSizeLookup& sizes) {
    std::vector<std::pair<size_t, size_t>> excluded;
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        if (!slot.perCopy)
            continue;
        std::optional<size_t> at = FindPlaceholderMarker(data, slot);
        if (!at)
            continue;
        std::optional<uint32_t> size =
            sizes ? sizes(std::string(slot.type), slot.id) : std::nullopt;
        if (!size)
            continue;
        excluded.emplace_back(*at, std::min(*at + *size, data.size()));
    }
    std::sort(excluded.begin(), excluded.end());
    return excluded;
}

// Feeds `take` every span of the data outside the regions, in order.
void ForEachCoveredSpan(std::span<const uint8_t> data,
                        const std::vector<std::pair<size_t, size_t>>& excluded,
                        const std::function<void(const uint8_t*, size_t)>& take) {
    // Regions are merged during the walk: alternating over a plain sorted boundary list would
    // take a region back in whenever two regions touch (one ends where the next starts).
    size_t position = 0;
    for (const auto& [start, end] : excluded) {
        if (start > position)
            take(data.data() + position, start - position);
        position = std::max(position, end);
    }
    if (data.size() > position)
        take(data.data() + position, data.size() - position);
}

void PutLittleEndian(Sha256& sha, uint64_t value) {
    uint8_t bytes[8];
    for (uint8_t& byte : bytes) {
        byte = uint8_t(value);
        value >>= 8;
    }
    sha.Update(bytes, sizeof bytes);
}

}  // namespace

uint32_t ComputeLauncherChecksum(std::span<const uint8_t> data, const ResourceSizeLookup& sizes) {
    uint32_t crc = 0xFFFFFFFFu;
    ForEachCoveredSpan(data, ExcludedRegions(data, sizes), [&](const uint8_t* bytes, size_t size) {
        crc = Crc32Update(bytes, size, crc);
    });
    return crc;
}

Sha256Digest ComputeLauncherDigest(std::span<const uint8_t> data, const ResourceSizeLookup& sizes) {
    // The covered bytes alone do not say where they lie: a slot moved elsewhere, with the bytes
    // between shifted into its place, would leave them the same. The regions go in first.
    const std::vector<std::pair<size_t, size_t>> excluded = ExcludedRegions(data, sizes);
    Sha256 sha;
    PutLittleEndian(sha, excluded.size());
    for (const auto& [start, end] : excluded) {
        PutLittleEndian(sha, start);
        PutLittleEndian(sha, end);
    }
    ForEachCoveredSpan(data, excluded,
                       [&](const uint8_t* bytes, size_t size) { sha.Update(bytes, size); });
    return sha.Final();
}

ResourceSizeLookup OwnResourceSizes() {
    return [](const std::string& type, uint32_t id) -> std::optional<uint32_t> {
        const plat::ResourceEntry* entry = plat::OwnResources().Directory().Find(type, id);
        if (!entry)
            return std::nullopt;
        return entry->size;
    };
}

LauncherChecksumResult LauncherChecksum(const std::vector<uint8_t>* data,
                                        const LauncherChecksumOptions& options) {
    const ResourceSizeLookup sizes = options.sizes ? options.sizes : OwnResourceSizes();
    if (data)
        return {ComputeLauncherChecksum(*data, sizes), 0};

    const ExecutableReader read = options.read ? options.read : [](std::vector<uint8_t>& out) {
        return plat::ReadWholeFileBytes(plat::OwnExecutableFileForReading(), out);
    };
    std::vector<uint8_t> bytes;
    int error = read(bytes);
    for (int attempt = 0; error != 0 && attempt < options.retries; ++attempt) {
        if (options.sleep)
            options.sleep(options.retryDelay);
        else
            std::this_thread::sleep_for(options.retryDelay);
        error = read(bytes);
    }
    if (error != 0)
        return {0, error};
    return {ComputeLauncherChecksum(bytes, sizes), 0};
}
