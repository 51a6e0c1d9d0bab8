#pragma once
// Resources carried by an executable: a table appended after the program image.
//
// File layout (all integers little-endian):
//   [program image][resource bytes ...][directory][trailer]
//   directory: u32 count, then per resource: u32 typeLength, u32 id, u64 offset, u32 size,
//              typeLength bytes of type name (ASCII, no terminator)
//   trailer (32 bytes, the last bytes of the file): "LNCHRSRC", u64 imageSize, u64 directoryOffset,
//              u32 directorySize, u32 CRC-32 of the directory
// The CRC covers only the directory, so that values written into a resource in place (the
// placeholder slots) leave directory and trailer untouched.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/process.h"

namespace plat {

inline constexpr char kResourceTrailerMagic[8] = {'L', 'N', 'C', 'H', 'R', 'S', 'R', 'C'};
inline constexpr size_t kResourceTrailerSize = 32;
inline constexpr size_t kMaxResourceTypeLength = 64;

// One resource as stored in the directory: where its bytes lie in the file.
struct ResourceEntry {
    std::string type;
    uint32_t id = 0;
    uint64_t offset = 0;
    uint32_t size = 0;
};

struct ResourceDirectory {
    uint64_t imageSize = 0;  // bytes of the program image before the first resource
    std::vector<ResourceEntry> entries;

    const ResourceEntry* Find(const std::string& type, uint32_t id) const;
};

enum class ResourceTableStatus { Ok, Absent, Damaged };

// Reads the directory from the end of a whole file held in memory. Every size and offset is
// checked against the file before it is used.
ResourceTableStatus ParseResourceTable(std::span<const uint8_t> file, ResourceDirectory& out,
                                       std::string* error = nullptr);

// Reads the directory from a file on disk without loading the resource bytes.
ResourceTableStatus ReadResourceDirectory(const std::filesystem::path& path, ResourceDirectory& out,
                                          std::string* error = nullptr);

// A resource with its bytes, as the writer takes it.
struct Resource {
    std::string type;
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

// The image followed by the resources (in the given order) and their table. Fails (nullopt) on an
// empty or over-long type name, a duplicate (type, id) or a resource of 4 GiB or more.
std::optional<std::vector<uint8_t>> BuildResourceFile(std::span<const uint8_t> image,
                                                      const std::vector<Resource>& resources,
                                                      std::string* error = nullptr);

// An executable file whose resources are looked up by type and id. The directory is read when the
// file is opened; each resource's bytes are read on first request and kept for the object's life.
class ResourceFile {
public:
    // nullptr when the file cannot be read or carries a damaged table; a file without a table
    // opens with no resources.
    static std::unique_ptr<ResourceFile> Open(const std::filesystem::path& path,
                                              std::string* error = nullptr);

    const ResourceDirectory& Directory() const { return directory_; }
    // The bytes of the resource, or nullptr when it does not exist or cannot be read. The pointer
    // stays valid as long as this object lives.
    const std::vector<uint8_t>* Find(const std::string& type, uint32_t id);

private:
    friend ResourceFile& OwnResources();
    explicit ResourceFile(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
    ResourceDirectory directory_;
    std::mutex lock_;
    std::map<std::pair<std::string, uint32_t>, std::unique_ptr<std::vector<uint8_t>>> loaded_;
};

// Path of the running executable's file: OwnExecutablePath() in platform/process/process.h.
// A path that opens the running executable's own file even after it was renamed or replaced.
std::filesystem::path OwnExecutableFileForReading();

// Resources of the running executable, opened once on first use. A missing or damaged table
// gives an object with no resources, never a failure.
ResourceFile& OwnResources();

// Convenience: the bytes of a resource of the running executable, or nullptr.
const std::vector<uint8_t>* FindOwnResource(const std::string& type, uint32_t id);

// Reads a whole file in one attempt. Returns 0 or the system error code of the failure.
int ReadWholeFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out);

}  // namespace plat
