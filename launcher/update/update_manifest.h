#pragma once
// Reading an update manifest (the XML text, already taken out of its archive) into the records
// the checker compares with the disk.
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "launcher/update/manifest_records.h"

struct ManifestReadOptions {
    std::string language;  // picks the INFO of applications; the first INFO with this lang wins
    // The additional packages the user selected (package file names as the manifest writes them).
    std::set<std::string> selectedAdditional;
    // Fast check: the files of "full", "ext" and "int" packages are not entered in the file map.
    bool fastCheck = false;
    // The system packages are filtered for; unset means the running system.
    std::optional<PackagePlatform> platform;
    // Set by another thread to stop reading early; the records read so far then stand.
    const std::atomic<bool>* stop = nullptr;
    // Receives each failure in one line; when empty the lines go to the launcher log.
    std::function<void(const std::string&)> log;
    // A manifest whose signature was checked: every package of a known type, every file and the
    // announced launcher must carry its SHA-256 (read then; otherwise the attributes are passed
    // over like any other unknown one).
    bool requireDigests = false;
};

// Most attributes one element of a manifest may carry (its elements use a handful); more is
// refused before parsing, which would otherwise take minutes.
inline constexpr size_t kMaxAttributesPerElement = 256;

// Reads the manifest text into manifest (which is reset first). False, with a log line naming the
// element and the reason, when the text is not XML, a value is missing or malformed, a number is
// out of range, a path leaves its folder, or an IGNORE entry has no file. A stop request ends the
// reading early with true.
bool ReadUpdateManifest(const std::string& xml, const ManifestReadOptions& options,
                        UpdateManifest& manifest);

// The platform number of the running system: Bits64 on a 64-bit system, Bits32 otherwise.
PackagePlatform RunningSystemPlatform();
