#pragma once
// One file of the download queue: a package of the manifest or the launcher's own executable.
// The checker fills the queue, the logic object requests the items in order and the unpacker
// assembles their parts.
#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "common/sha256.h"
#include "launcher/net/url_components.h"

struct CDownloadItem {
    // Package file name from the manifest (relative to the update path), or the launcher's name.
    std::string name;
    // The file's own address; empty for packages, which come from the update path.
    NetEx::CUrlComponents address;
    // Expected CRC-32 of the whole file.
    uint32_t checksum = 0;
    // Whole size, bytes already held (part file and pending parts), bytes still to request.
    // 64-bit: a package may exceed 2 GiB.
    uint64_t size = 0;
    uint64_t present = 0;
    uint64_t remaining = 0;
    // Expected SHA-256 of the whole file when the manifest was signed.
    std::optional<Sha256Digest> sha256{};
};

using CDownloadQueue = std::list<CDownloadItem>;
