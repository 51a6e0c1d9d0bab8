#pragma once
// What an update manifest describes, as the checker uses it: packages, installed files,
// applications, increments, ignored files and the launcher that belongs to the installation.
// Paths use backslash separators; installed-file paths are lower-cased.
#include <cstddef>
#include <cstdint>
#include <iterator>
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

// The installed files of a manifest by lower-cased path, in one sorted array of small records
// with their paths in one text: a manifest may list a million files, and a string and an optional
// digest in each would take twice the room. Filled with Add, then Finish; a later Add of a path
// replaces an earlier one. Entries come out by value, their paths pointing into the map.
class ManifestFiles {
public:
    using value_type = std::pair<std::string_view, ManifestFile>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ManifestFiles::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() = default;
        value_type operator*() const { return (*files_)[at_]; }
        // Holds the entry for the length of the expression that uses it.
        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        friend class ManifestFiles;
        const_iterator(const ManifestFiles* files, size_t at) : files_(files), at_(at) {}
        const ManifestFiles* files_ = nullptr;
        size_t at_ = 0;
    };

    void Add(std::string_view path, const ManifestFile& file);
    // Room for `files` entries whose paths take `pathBytes` together (an upper bound will do).
    void Reserve(size_t files, size_t pathBytes) {
        records_.reserve(files);
        paths_.reserve(pathBytes);
    }
    // Sorts by path, keeping the last file added of each path.
    void Finish();

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, records_.size()}; }
    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    // The entry at `index` in path order (index < size()).
    value_type operator[](size_t index) const;
    const_iterator find(std::string_view path) const;
    // The index of the entry at `path`; size() when there is none.
    size_t IndexOf(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path) != end(); }
    // The file at `path`; throws std::out_of_range when there is none.
    ManifestFile at(std::string_view path) const;
    // The predicate sees each entry once.
    template <class Predicate>
    void EraseIf(Predicate predicate) {
        std::erase_if(records_, [&](const Record& record) { return predicate(Entry(record)); });
    }
    // Gives up the room of the entries erased: their paths and digests.
    void Compact();

private:
    struct Record {
        uint64_t size = 0;
        uint32_t pathOffset = 0;  // the text of a manifest is far below 4 GiB
        uint32_t pathLength = 0;
        uint32_t crc = 0;
        uint32_t package = 0;
        uint32_t digest = 0;  // into digests_, plus one; 0 for none
        PackageType packageType = PackageType::Unknown;
    };

    std::string_view PathOf(const Record& record) const {
        return std::string_view(paths_).substr(record.pathOffset, record.pathLength);
    }
    value_type Entry(const Record& record) const;

    std::string paths_;
    std::vector<Record> records_;
    std::vector<Sha256Digest> digests_;  // of a signed manifest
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
