#pragma once
// What an update manifest describes, as the checker uses it: packages, installed files,
// applications, increments, ignored files and the launcher that belongs to the installation.
// Paths use backslash separators; installed-file paths are lower-cased.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/sha256.h"

enum class PackageType : int {
    Full = 0,
    External = 1,
    Internal = 2,
    Additional = 3,
    Increment = 4,
    Unknown = 5
};

// Which system a package is meant for: 1 a 32-bit system, 2 a 64-bit system, 0 every system.
enum class PackagePlatform : int { Any = 0, Bits32 = 1, Bits64 = 2 };

struct ManifestPackage {
    PackageType type = PackageType::Unknown;
    PackagePlatform platform = PackagePlatform::Any;
    std::string file;  // relative to the update path on the server
    uint32_t crc = 0;
    uint64_t size = 0;
    std::optional<Sha256Digest> sha256{};  // of a signed manifest
};

struct ManifestFile {
    std::string path;  // lower-cased, relative to the install folder
    std::string packageFile;
    PackageType packageType = PackageType::Unknown;
    uint32_t crc = 0;
    uint64_t size = 0;
    std::optional<Sha256Digest> sha256{};  // of a signed manifest
};

struct ExternalApplication {
    std::string name;
    std::string exec;  // relative to the install folder
    std::string commandLine;
    std::string help;  // line breaks as '\n'
    std::string packageFile;
    bool preselected = true;
};

struct InternalApplication {
    std::string packageFile;
    std::string name;
    std::string exec;
};

struct ManifestIncrement {
    std::string packageFile;
    uint64_t size = 0;
    bool usable = false;          // decided by the checker
    std::set<std::string> files;  // lower-cased paths
};

struct LauncherInfo {
    std::string version;
    uint64_t size = 0;
    std::optional<uint32_t> crc;
    std::string url;
    std::optional<Sha256Digest> sha256{};  // of a signed manifest (see ComputeLauncherDigest)
};

struct UpdateManifest {
    std::string modification;
    std::string clientVersion;
    // Present only when the manifest names both the launcher's version and its size.
    std::optional<LauncherInfo> launcher;
    std::map<std::string, ManifestPackage> packages;  // by package file
    std::map<std::string, ManifestFile> files;        // the server file map, by path
    std::vector<ManifestIncrement> increments;
    std::vector<ExternalApplication> externalApplications;
    std::vector<InternalApplication> internalApplications;
    // Lower-cased relative paths (a folder ends in a backslash) and name patterns: a plain file
    // name or "*." with an extension.
    std::set<std::string> exactIgnores;
    std::set<std::string> patternIgnores;
};
