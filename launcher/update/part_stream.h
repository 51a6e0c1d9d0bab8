#pragma once
// The bytes of one file-part request on their way to the part store: the transport thread adds
// each piece to the part file as it arrives, so a part never waits whole in memory, and the owner
// learns at the end of the request how much was stored and whether a piece was refused.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/update/range_guard.h"

class CUnpackerThread;

struct PartStream {
    PartStream(std::shared_ptr<CUnpackerThread> unpacker, std::string partFile)
        : unpacker(std::move(unpacker)), partFile(std::move(partFile)) {}

    const std::shared_ptr<CUnpackerThread> unpacker;
    const std::string partFile;
    std::atomic<uint64_t> stored{0};
    std::atomic<bool> refused{false};
};

// A sink that adds each piece to the stream's part file; after a refusal it refuses everything.
PartSink StreamPartsTo(std::shared_ptr<PartStream> stream);
