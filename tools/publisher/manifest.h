#pragma once
// The update manifest the publisher writes ("update.xml"), and what it reads back from the
// previous publication in the same folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "tools/publisher/game_scan.h"
#include "tools/publisher/package_plan.h"
#include "tools/publisher/publish_options.h"

struct PublishedPackage {
    const PlannedPackage* plan = nullptr;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::optional<Sha256Digest> sha256{};  // of a signed publication
};

struct LauncherInfo {
    uint64_t size = 0;
    uint32_t checksum = 0;
    std::optional<Sha256Digest> sha256;  // of the whole file, for a signed publication
};

// What a signed manifest carries beyond the others: its build number and when it stops being
// accepted (seconds since the epoch). The packages, files and launcher carry their SHA-256.
struct SignedStamp {
    uint64_t build = 0;
    uint64_t expires = 0;
};

// The manifest text: root attributes (modification, clientVersion, launcher information), one
// PACK per package with its INFO elements before its FILE elements (the launcher takes every
// element after the first FILE as a file), and IGNORE. "modification" is a digest of everything
// else, so it changes whenever a package, a file or any other field changes, and stays the same
// when an unchanged build is published again (the signed stamp, which changes at every signed
// publication, is left out of it).
std::string BuildManifest(const PublishOptions& options,
                          const std::optional<LauncherInfo>& launcher,
                          const std::vector<PublishedPackage>& packages,
                          const std::vector<GameEntry>& entries,
                          const std::optional<SignedStamp>& stamp = std::nullopt);

struct PreviousPackage {
    uint64_t size = 0;
    uint32_t crc = 0;
    std::optional<Sha256Digest> sha256{};  // of a signed manifest
};

// The packages named by a previous "update.xml" (file name to size and CRC), and its build number
// (0 when it has none). An absent file gives an empty map; an unreadable or damaged one too, with
// `warning` set. With `signingKey` (a private key in PEM) the manifest counts only when the
// signature beside it verifies with that key; otherwise nothing of it is taken, with `warning`.
std::map<std::string, PreviousPackage> ReadPreviousPackages(const std::filesystem::path& manifest,
                                                            std::string& warning,
                                                            uint64_t* build = nullptr,
                                                            const std::string& signingKey = {});
