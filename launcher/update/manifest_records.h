#pragma once
// What an update manifest describes, as the checker uses it: packages, installed files,
// applications, increments, ignored files and the launcher that belongs to the installation.
// Paths use backslash separators; installed-file paths are lower-cased.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// One installed file of a manifest. Its path is the key it is kept by, and its package a number
// into the manifest's table of package names: a manifest lists many files and few packages.
struct ManifestFile {
    uint64_t size = 0;
    uint32_t crc = 0;
    uint32_t package = 0;  // UpdateManifest::PackageFile gives its name
    PackageType packageType = PackageType::Unknown;
    std::optional<Sha256Digest> sha256{};  // of a signed manifest
};

// The installed files of a manifest by lower-cased path, in one sorted array: no allocation per
// file besides a long path's text. Filled with Add, then Finish; a later Add of a path replaces an
// earlier one.
class ManifestFiles {
public:
    using value_type = std::pair<std::string, ManifestFile>;
    using const_iterator = std::vector<value_type>::const_iterator;

    void Add(std::string path, const ManifestFile& file) {
        entries_.emplace_back(std::move(path), file);
    }
    void Reserve(size_t files) { entries_.reserve(files); }
    // Sorts by path, keeping the last file added of each path.
    void Finish();

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path) != end(); }
    // The file at `path`; throws std::out_of_range when there is none.
    const ManifestFile& at(std::string_view path) const;
    template <class Predicate>
    void EraseIf(Predicate predicate) {
        std::erase_if(entries_, predicate);
    }

private:
    std::vector<value_type> entries_;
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
    ManifestFiles files;                              // the server file map, by path
    std::vector<std::string> packageNames;            // of the files, by ManifestFile::package
    std::vector<ManifestIncrement> increments;
    std::vector<ExternalApplication> externalApplications;
    std::vector<InternalApplication> internalApplications;
    // Lower-cased relative paths (a folder ends in a backslash) and name patterns: a plain file
    // name or "*." with an extension.
    std::set<std::string> exactIgnores;
    std::set<std::string> patternIgnores;
    // The ACTIONS element as XML text (empty without one): what runs after the update needs no
    // more of the document, which takes several times its text once parsed.
    std::string actions;

    const std::string& PackageFile(const ManifestFile& file) const {
        return packageNames[file.package];
    }
};
