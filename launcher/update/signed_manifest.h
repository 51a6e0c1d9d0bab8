#pragma once
// What a launcher configured with the publisher's keys accepts as a manifest: the served bytes
// signed by one of the keys, a build number not below the last one installed, and an expiry time
// still ahead. Everything else is refused with one line naming what failed, before anything in the
// manifest is used.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/update_signature.h"

// The detached signature beside the served manifest.
inline constexpr const char kManifestSignatureSuffix[] = ".sig";
// A signature file is one line of base64; a larger answer is no signature.
inline constexpr size_t kMaxSignatureFileBytes = 1024;

// The keys of the UPDATE_KEYS slot. False with `problem` when one of them cannot be read: the
// launcher then refuses every update rather than take unsigned ones.
bool ParseUpdateKeys(const std::vector<std::string>& texts, std::vector<UpdatePublicKey>& keys,
                     std::string& problem);

struct ManifestStamp {
    uint64_t build = 0;
    uint64_t expires = 0;  // seconds since the epoch
};

// The build and expiry a manifest's root element carries; nothing when it has neither or either
// is no whole number. Only the root element's start tag is read.
std::optional<ManifestStamp> ReadManifestStamp(std::string_view xml);

// "" when the signature file's text is a signature of the served bytes by one of the keys;
// otherwise why the manifest is refused. Checked before the served bytes are even unpacked.
std::string ManifestSignatureProblem(std::span<const uint8_t> served,
                                     std::string_view signatureText,
                                     const std::vector<UpdatePublicKey>& keys);

// "" with `stamp` set when the signed manifest text carries a build not below the last one
// installed (0: none recorded) and an expiry still ahead; otherwise why it is refused.
std::string ManifestStampProblem(std::string_view xml, uint64_t lastInstalledBuild, int64_t nowMs,
                                 ManifestStamp& stamp);
