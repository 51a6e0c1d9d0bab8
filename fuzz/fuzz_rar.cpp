// Feeds arbitrary bytes to the RAR block walker and decoder: every step must end cleanly, and
// reading in place must give what reading a copy gives.
// Each input is tried twice: as it is, and with every block header's CRC recomputed. Mutated
// archives almost always fail their header CRCs in the walker, so without the second pass the
// fuzzer would seldom get past the headers into the decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/archive/rar_file.h"
#include "common/archive/rar_format.h"
#include "common/crc32.h"

namespace {

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(Get16(p)) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}

// Offset of the first RAR 1.5-4.x marker, or bytes.size() when there is none.
size_t FindMarker(const std::vector<uint8_t>& bytes) {
    const size_t window = std::min(bytes.size(), rarfmt::kMarkerSize + rarfmt::kMarkerSearchSpan);
    auto end = bytes.begin() + static_cast<std::ptrdiff_t>(window);
    auto at =
        std::search(bytes.begin(), end, rarfmt::kMarker, rarfmt::kMarker + rarfmt::kMarkerSize);
    return at == end ? bytes.size() : static_cast<size_t>(at - bytes.begin());
}

// Walks the blocks after the marker the way the reader does and rewrites each header's CRC.
// Stops at the first header that does not fit; what follows stays as the mutator left it.
void ResealHeaders(std::vector<uint8_t>& bytes) {
    size_t position = FindMarker(bytes);
    if (position == bytes.size())
        return;
    position += rarfmt::kMarkerSize;
    while (bytes.size() - position >= rarfmt::kBaseHeaderSize) {
        uint8_t* header = bytes.data() + position;
        const size_t left = bytes.size() - position;
        const uint8_t type = header[2];
        const uint16_t flags = Get16(header + 3);
        const size_t headSize = Get16(header + 5);
        if (headSize < rarfmt::kBaseHeaderSize || headSize > left)
            return;
        const uint32_t crc = Crc32(header + 2, headSize - 2);
        header[0] = static_cast<uint8_t>(crc);
        header[1] = static_cast<uint8_t>(crc >> 8);
        if (type == rarfmt::kBlockEnd)
            return;

        const bool fileLike = type == rarfmt::kBlockFile || type == rarfmt::kBlockService;
        uint64_t dataSize = 0;
        if ((fileLike || (flags & rarfmt::kFlagLongBlock)) && headSize >= 11)
            dataSize = Get32(header + 7);
        if (fileLike && (flags & rarfmt::kFileLarge) &&
            headSize >= rarfmt::kFileHeaderFixedSize + 8)
            dataSize |= static_cast<uint64_t>(Get32(header + rarfmt::kFileHeaderFixedSize)) << 32;
        if (dataSize > left - headSize)
            return;
        position += headSize + static_cast<size_t>(dataSize);
    }
}

struct Walk {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    bool ended = false;
    bool operator==(const Walk&) const = default;
};

// Reads to the end or the first failure. In place: over the caller's bytes, stored entries served
// from them; otherwise through a private copy, as the launcher reads.
Walk ReadWholeArchive(const uint8_t* data, size_t size, bool inPlace) {
    Walk walk;
    CRarFile rar;
    rar.ServeStoredEntriesInPlace(inPlace);
    ISimpleReadStream* stream = inPlace
                                    ? static_cast<ISimpleReadStream*>(
                                          new CMemViewReadStream(data, static_cast<int32_t>(size)))
                                    : new CSimpleMemReadStream(data, static_cast<int32_t>(size));
    if (!rar.Open(stream))
        return walk;
    for (int step = 0; step < 4096; ++step) {
        if (!rar.ExtractNext())
            return walk;
        if (rar.GetCurrentName().empty()) {
            walk.ended = true;
            return walk;
        }
        const std::span<const uint8_t> bytes = rar.GetCurrentBytes();
        walk.entries.emplace_back(rar.GetCurrentName(),
                                  std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    return walk;
}

// Both ways of reading must see the same entries with the same bytes.
void ReadBothWays(const uint8_t* data, size_t size) {
    if (!(ReadWholeArchive(data, size, false) == ReadWholeArchive(data, size, true)))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(INT32_MAX))
        return 0;
    ReadBothWays(data, size);
    std::vector<uint8_t> resealed(data, data + size);
    ResealHeaders(resealed);
    if (!std::equal(resealed.begin(), resealed.end(), data))
        ReadBothWays(resealed.data(), resealed.size());
    return 0;
}
