#pragma once
// Whether a program can start on this machine as far as its shared libraries go: the libraries
// its ELF file names are looked for the way the dynamic loader looks for them (RPATH, the
// library path of the environment, RUNPATH, the loader's cache, the system folders), and those
// found are followed in turn. The program is only read, never run.
//
// The loader that will start the program reads the machine's own cache and folders, so the check
// reads them too: the sandbox root does not move them. Tests give another system root instead.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// What the dynamic section of an ELF file says about its libraries.
struct ElfLibraryInfo {
    bool is64Bit = false;
    bool bigEndian = false;
    uint16_t machine = 0;
    bool dynamic = false;           // has a dynamic section (a static program needs nothing)
    bool noDefaultFolders = false;  // DF_1_NODEFLIB: neither the cache nor the system folders
    std::vector<std::string> needed;
    std::string rpath;
    std::string runpath;
};

enum class ElfReadResult {
    Ok,
    NotElf,     // no ELF magic (a script, a text, an empty file)
    Malformed,  // an ELF whose headers or dynamic section cannot be read; see the error text
};

// Reads one ELF image from bytes at [0, size) fetched through read(offset, length, out), which
// returns false when the range cannot be read. Every read is bounded; error is set for Malformed.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    virtual bool Read(uint64_t offset, size_t length, void* out) const = 0;
};
ElfReadResult ReadElfLibraryInfo(const ByteSource& source, ElfLibraryInfo& info,
                                 std::string& error);
// The same for bytes in memory.
ElfReadResult ReadElfLibraryInfo(const uint8_t* data, size_t size, ElfLibraryInfo& info,
                                 std::string& error);

// One entry of the loader's cache ("glibc-ld.so.cache1.1"): a library name, its path and the
// flags that say which kind of program may use it.
struct LoaderCacheEntry {
    std::string name;
    std::string path;
    uint32_t flags = 0;
};
// False (error set) when the bytes are not a cache of that format or an entry points outside it.
bool ParseLoaderCache(const uint8_t* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& error);

struct LibrarySearch {
    // The folder that stands for "/" when the cache and the system folders are looked up ("" for
    // the machine's own).
    std::filesystem::path systemRoot;
    // The value of LD_LIBRARY_PATH the program will inherit.
    std::string libraryPath;
    // The folder the program starts in: names with a slash are taken from there.
    std::filesystem::path workingFolder;
};

// The search of the launcher's own environment: the machine's folders and LD_LIBRARY_PATH.
LibrarySearch MachineLibrarySearch(const std::filesystem::path& workingFolder);

struct MissingLibrary {
    std::string name;      // as the needing file names it
    std::string neededBy;  // the file name of the program or library that needs it
};

enum class LibraryCheckStatus {
    Checked,     // every library was looked for; missing lists those not found
    NotElf,      // a script or another file the loader does not start: nothing to check
    Unreadable,  // the program cannot be opened or read
    Malformed,   // the program is an ELF that cannot be read
};

struct LibraryCheck {
    LibraryCheckStatus status = LibraryCheckStatus::Checked;
    std::string error;  // for Unreadable and Malformed
    bool is64Bit = false;
    uint16_t machine = 0;
    size_t librariesFound = 0;
    std::vector<MissingLibrary> missing;
    // The limits on libraries, depth or lookups stopped the walk: what was not visited is not
    // reported.
    bool truncated = false;
};

inline constexpr size_t kMaxCheckedLibraries = 512;
inline constexpr size_t kMaxLibraryDepth = 32;
// Files looked at in all: names times folders would otherwise let one file's lists (thousands of
// names, hundreds of folders, with the environment's list on top) hold the start for hours.
inline constexpr size_t kMaxLibraryLookups = 200000;

LibraryCheck CheckProgramLibraries(const std::filesystem::path& program,
                                   const LibrarySearch& search);

// ELF machine numbers the callers name.
inline constexpr uint16_t kElfMachineX86 = 3;
inline constexpr uint16_t kElfMachineArm = 40;
inline constexpr uint16_t kElfMachineX86_64 = 62;
inline constexpr uint16_t kElfMachineAarch64 = 183;

}  // namespace plat
