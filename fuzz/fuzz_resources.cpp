// Reads arbitrary bytes as an executable carrying a resource table (a file distributors edit with
// their own tools), and checks what the launcher and resource-tool rely on: every accepted entry
// lies between the image and the directory, no two overlap, the table can be written back
// unchanged, and filling a slot keeps the launcher checksum whenever each slot is where the
// checksum looks for it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/crc32.h"
#include "launcher/config/launcher_checksum.h"
#include "launcher/config/placeholders.h"
#include "platform/resources.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

std::vector<uint8_t> BytesOf(std::span<const uint8_t> file, const plat::ResourceEntry& e) {
    return {file.begin() + std::ptrdiff_t(e.offset),
            file.begin() + std::ptrdiff_t(e.offset + e.size)};
}

uint32_t Checksum(std::span<const uint8_t> file, const plat::ResourceDirectory& directory) {
    return ComputeLauncherChecksum(file, [&](const std::string& type, uint32_t id) {
        const plat::ResourceEntry* e = directory.Find(type, id);
        return e ? std::optional<uint32_t>(e->size) : std::nullopt;
    });
}

// Fills each slot that is intact and found by the checksum at its own place; the checksum must
// not move.
void CheckFillKeepsChecksum(std::span<const uint8_t> file,
                            const plat::ResourceDirectory& directory) {
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        const plat::ResourceEntry* e = directory.Find(std::string(slot.type), slot.id);
        if (!e || FindPlaceholderMarker(file, slot) != std::optional<size_t>(e->offset))
            return;
    }
    const uint32_t before = Checksum(file, directory);
    std::vector<uint8_t> filled(file.begin(), file.end());
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        const plat::ResourceEntry* e = directory.Find(std::string(slot.type), slot.id);
        std::vector<uint8_t> area;
        if (e->size != slot.size || !EncodePlaceholderValue(slot, {"value"}, area, nullptr))
            continue;
        std::copy(area.begin(), area.end(),
                  filled.begin() + std::ptrdiff_t(e->offset + slot.ValueOffset()));
    }
    Require(Checksum(filled, directory) == before);
}

// The same bytes with the directory CRC in the trailer made to match whatever directory the
// trailer names, so that mutations reach the entries behind the CRC check.
std::vector<uint8_t> Resealed(std::span<const uint8_t> file) {
    std::vector<uint8_t> copy(file.begin(), file.end());
    if (copy.size() < plat::kResourceTrailerSize)
        return copy;
    uint8_t* trailer = copy.data() + copy.size() - plat::kResourceTrailerSize;
    uint64_t offset = 0;
    uint32_t length = 0;
    std::memcpy(&offset, trailer + 16, 8);
    std::memcpy(&length, trailer + 24, 4);
    if (offset > copy.size() || copy.size() - offset < length)
        return copy;
    const uint32_t crc = Crc32(copy.data() + offset, length);
    std::memcpy(trailer + 28, &crc, 4);
    return copy;
}

void CheckFile(std::span<const uint8_t> file) {
    const size_t size = file.size();
    plat::ResourceDirectory directory;
    if (plat::ParseResourceTable(file, directory) != plat::ResourceTableStatus::Ok)
        return;

    std::vector<plat::Resource> resources;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const plat::ResourceEntry& e : directory.entries) {
        Require(e.offset >= directory.imageSize && e.offset + e.size <= size);
        spans.emplace_back(e.offset, e.offset + e.size);
        resources.push_back({e.type, e.id, BytesOf(file, e)});
        const std::vector<uint8_t>& bytes = resources.back().data;
        if (FindPlaceholderSlot(e.type)) {
            const std::span<const uint8_t> value = PlaceholderValue(&bytes);
            PlaceholderString(value);
            PlaceholderStringList(value);
        }
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        Require(spans[i].first >= spans[i - 1].second);

    // What the tools write back from an accepted table reads back as the same resources.
    const auto rebuilt = plat::BuildResourceFile(file.first(directory.imageSize), resources);
    Require(rebuilt.has_value());
    plat::ResourceDirectory again;
    Require(plat::ParseResourceTable(*rebuilt, again) == plat::ResourceTableStatus::Ok);
    Require(again.entries.size() == directory.entries.size());
    for (size_t i = 0; i < again.entries.size(); ++i) {
        Require(again.entries[i].type == directory.entries[i].type);
        Require(again.entries[i].id == directory.entries[i].id);
        Require(BytesOf(*rebuilt, again.entries[i]) == resources[i].data);
    }

    CheckFillKeepsChecksum(file, directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckFile({data, size});
    const std::vector<uint8_t> resealed = Resealed({data, size});
    CheckFile(resealed);
    return 0;
}
