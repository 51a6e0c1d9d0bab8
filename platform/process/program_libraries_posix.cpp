#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/process/program_libraries.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

constexpr size_t kMaxCacheBytes = 32u << 20;
// Different folders followed of an RPATH or RUNPATH (real ones name a handful): each found library
// keeps its own list while the walk goes on.
constexpr size_t kMaxFileListFolders = 128;

class FileSource : public ByteSource {
public:
    ~FileSource() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Only regular files: a pipe or a device with a library's name must not hold the check, and
    // is not even opened (opening one can wake its writer or start a device).
    bool Open(const fs::path& path, std::string* error) {
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        if (!S_ISREG(before.st_mode)) {
            if (error)
                *error = "not a regular file";
            return false;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (error)
                *error = "not a regular file";
            return false;
        }
        size_ = uint64_t(info.st_size);
        return true;
    }
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, size_t length, void* out) const override {
        if (offset > size_ || length > size_ - offset)
            return false;
        size_t done = 0;
        while (done < length) {
            const ssize_t got =
                ::pread(fd_, static_cast<char*>(out) + done, length - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The loader's cache flags: the low byte names the library kind, the next one the ABI a
// program must have to use it.
constexpr uint32_t kCacheKindMask = 0x00ff;
constexpr uint32_t kCacheAbiMask = 0xff00;

bool CacheEntryFits(uint32_t flags, bool is64Bit, uint16_t machine) {
    const uint32_t kind = flags & kCacheKindMask;
    if (kind != 1 && kind != 3)
        return false;
    const uint32_t abi = flags & kCacheAbiMask;
    if (machine == kElfMachineX86_64)
        return abi == (is64Bit ? 0x0300u : 0x0800u);
    if (machine == kElfMachineX86)
        return abi == 0;
    if (machine == kElfMachineAarch64)
        return abi == 0x0a00;
    if (machine == kElfMachineArm)
        return abi == 0x0900 || abi == 0x0b00 || abi == 0;
    // Other machines: the candidate's own header decides.
    return true;
}

std::vector<std::string> DefaultFolders(bool is64Bit, uint16_t machine) {
    std::vector<std::string> folders;
    std::string triplet;
    if (machine == kElfMachineX86_64 && is64Bit)
        triplet = "x86_64-linux-gnu";
    else if (machine == kElfMachineX86_64)
        triplet = "x86_64-linux-gnux32";
    else if (machine == kElfMachineX86)
        triplet = "i386-linux-gnu";
    else if (machine == kElfMachineAarch64)
        triplet = "aarch64-linux-gnu";
    else if (machine == kElfMachineArm)
        triplet = "arm-linux-gnueabihf";
    if (!triplet.empty()) {
        folders.push_back("/lib/" + triplet);
        folders.push_back("/usr/lib/" + triplet);
    }
    if (is64Bit) {
        folders.push_back("/lib64");
        folders.push_back("/usr/lib64");
    } else if (machine == kElfMachineX86) {
        folders.push_back("/lib32");
        folders.push_back("/usr/lib32");
    }
    folders.push_back("/lib");
    folders.push_back("/usr/lib");
    return folders;
}

fs::path UnderRoot(const fs::path& root, const std::string& absolute) {
    if (root.empty())
        return fs::path(absolute);
    return root / fs::path(absolute).relative_path();
}

// The RPATH folders of one object, then those of the objects that brought it in. Shared with
// every object it brings in: a copy per object would hold depth times the folders of each.
struct RpathLink {
    std::vector<fs::path> folders;
    bool cut = false;  // the list named more folders than are followed
    std::shared_ptr<const RpathLink> next;
};

struct Loaded {
    fs::path path;
    ElfLibraryInfo info;
    // The RPATH folders this object and those that brought it in search (none past one with a
    // RUNPATH, whose RPATH the loader ignores).
    std::shared_ptr<const RpathLink> rpathChain;
    size_t depth = 0;
};

class Walk {
public:
    Walk(const LibrarySearch& search, const ElfLibraryInfo& program, const fs::path& programPath)
        : search_(search), program_(program), programOrigin_(programPath.parent_path()) {
        LoadCache();
        // The same for every object: read once, not once per name (it may be long).
        if (!search_.libraryPath.empty())
            libraryPathFolders_ =
                Folders(search_.libraryPath, programOrigin_, true, libraryPathUnsure_, SIZE_MAX);
    }

    // A folder list of the loader: elements separated by ':' (the library path also takes ';');
    // $ORIGIN stands for the folder of the object that names the list. An element with another
    // token the loader expands is not followed: unsure is set so that nothing it might hold is
    // called missing. A folder named again adds nothing (it holds what it held the first time);
    // past maxFolders different ones the rest is not followed either.
    std::vector<fs::path> Folders(const std::string& list, const fs::path& origin, bool semicolons,
                                  bool& unsure, size_t maxFolders = kMaxFileListFolders) const {
        std::vector<fs::path> folders;
        std::set<std::string> seen;
        size_t begin = 0;
        while (begin <= list.size()) {
            size_t end = list.find_first_of(semicolons ? ":;" : ":", begin);
            if (end == std::string::npos)
                end = list.size();
            const std::string written = list.substr(begin, end - begin);
            begin = end + 1;
            // One pass over the text as written: the origin put in is never read again, since
            // its own folder names may hold the token or a '$'.
            std::string element;
            bool otherToken = false;
            for (size_t at = 0; at < written.size();) {
                const char* token = nullptr;
                for (const char* known : {"${ORIGIN}", "$ORIGIN"}) {
                    if (written.compare(at, std::strlen(known), known) == 0) {
                        token = known;
                        break;
                    }
                }
                if (token) {
                    element += origin.string();
                    at += std::strlen(token);
                } else {
                    otherToken = otherToken || written[at] == '$';
                    element += written[at++];
                }
            }
            if (otherToken) {
                unsure = true;
                continue;
            }
            fs::path folder = element.empty() || element[0] != '/' ? search_.workingFolder / element
                                                                   : fs::path(element);
            if (!seen.insert(folder.string()).second)
                continue;
            if (folders.size() >= maxFolders) {
                unsure = true;
                break;
            }
            folders.push_back(std::move(folder));
        }
        return folders;
    }

    // Whether the lookups ran out: every later search finds nothing and is unsure.
    bool Exhausted() const { return lookups_ >= kMaxLibraryLookups; }

    std::optional<Loaded> Candidate(const fs::path& path) const {
        if (Exhausted())
            return std::nullopt;
        ++lookups_;
        FileSource source;
        if (!source.Open(path, nullptr))
            return std::nullopt;
        Loaded found;
        std::string error;
        if (ReadElfLibraryInfo(source, found.info, error) != ElfReadResult::Ok)
            return std::nullopt;
        // The loader skips a library of another kind and goes on looking.
        if (found.info.is64Bit != program_.is64Bit || found.info.bigEndian != program_.bigEndian ||
            found.info.machine != program_.machine) {
            return std::nullopt;
        }
        found.path = path;
        return found;
    }

    std::optional<Loaded> InFolders(const std::vector<fs::path>& folders,
                                    const std::string& name) const {
        for (const fs::path& folder : folders) {
            if (std::optional<Loaded> found = Candidate(folder / name))
                return found;
        }
        return std::nullopt;
    }

    // Where the loader would find name for the object that needs it; unsure is set when a list
    // it could not follow might have held it.
    std::optional<Loaded> Resolve(const Loaded& by, const std::string& name, bool& unsure) const {
        std::optional<Loaded> found = Search(by, name, unsure);
        if (!found && Exhausted())
            unsure = true;
        return found;
    }

private:
    std::optional<Loaded> Search(const Loaded& by, const std::string& name, bool& unsure) const {
        if (name.find('/') != std::string::npos) {
            const fs::path path =
                name[0] == '/' ? fs::path(name) : search_.workingFolder / fs::path(name);
            return Candidate(path);
        }
        const fs::path origin = by.path.parent_path();
        if (by.info.runpath.empty()) {
            for (const RpathLink* link = by.rpathChain.get(); link; link = link->next.get()) {
                if (std::optional<Loaded> found = InFolders(link->folders, name))
                    return found;
                unsure = unsure || link->cut;
            }
        }
        if (std::optional<Loaded> found = InFolders(libraryPathFolders_, name))
            return found;
        unsure = unsure || libraryPathUnsure_;
        if (!by.info.runpath.empty()) {
            const std::vector<fs::path> folders = Folders(by.info.runpath, origin, false, unsure);
            if (std::optional<Loaded> found = InFolders(folders, name))
                return found;
        }
        if (by.info.noDefaultFolders)
            return std::nullopt;
        // Sorted by name with the cache's own order kept among equal names.
        const auto same = std::equal_range(cache_.begin(), cache_.end(), name, CacheNameOrder{});
        for (auto entry = same.first; entry != same.second; ++entry) {
            if (!CacheEntryFits(entry->flags, program_.is64Bit, program_.machine))
                continue;
            if (std::optional<Loaded> found = Candidate(UnderRoot(search_.systemRoot, entry->path)))
                return found;
        }
        for (const std::string& folder : DefaultFolders(program_.is64Bit, program_.machine)) {
            if (std::optional<Loaded> found =
                    Candidate(UnderRoot(search_.systemRoot, folder) / name))
                return found;
        }
        return std::nullopt;
    }

    struct CacheNameOrder {
        bool operator()(const LoaderCacheEntry& a, const std::string& b) const {
            return a.name < b;
        }
        bool operator()(const std::string& a, const LoaderCacheEntry& b) const {
            return a < b.name;
        }
    };

    void LoadCache() {
        FileSource source;
        if (!source.Open(UnderRoot(search_.systemRoot, "/etc/ld.so.cache"), nullptr) ||
            source.Size() > kMaxCacheBytes) {
            return;
        }
        std::vector<uint8_t> bytes(size_t(source.Size()));
        std::string error;
        if (source.Read(0, bytes.size(), bytes.data()) &&
            ParseLoaderCache(bytes.data(), bytes.size(), cache_, error))
            std::stable_sort(cache_.begin(), cache_.end(),
                             [](const LoaderCacheEntry& a, const LoaderCacheEntry& b) {
                                 return a.name < b.name;
                             });
    }

    const LibrarySearch& search_;
    const ElfLibraryInfo& program_;
    fs::path programOrigin_;
    std::vector<LoaderCacheEntry> cache_;
    mutable size_t lookups_ = 0;
    std::vector<fs::path> libraryPathFolders_;
    bool libraryPathUnsure_ = false;
};

}  // namespace

LibrarySearch MachineLibrarySearch(const fs::path& workingFolder) {
    LibrarySearch search;
    if (const char* value = std::getenv("LD_LIBRARY_PATH"))
        search.libraryPath = value;
    search.workingFolder = workingFolder;
    return search;
}

LibraryCheck CheckProgramLibraries(const fs::path& program, const LibrarySearch& search) {
    LibraryCheck check;
    Loaded root;
    root.path = program.is_absolute() ? program : search.workingFolder / program;
    {
        FileSource source;
        if (!source.Open(root.path, &check.error)) {
            check.status = LibraryCheckStatus::Unreadable;
            return check;
        }
        switch (ReadElfLibraryInfo(source, root.info, check.error)) {
            case ElfReadResult::NotElf:
                check.status = LibraryCheckStatus::NotElf;
                return check;
            case ElfReadResult::Malformed:
                check.status = LibraryCheckStatus::Malformed;
                return check;
            case ElfReadResult::Ok:
                break;
        }
    }
    check.is64Bit = root.info.is64Bit;
    check.machine = root.info.machine;

    const ElfLibraryInfo programInfo = root.info;
    Walk walk(search, programInfo, root.path);
    auto chainFor =
        [&walk](const Loaded& object,
                std::shared_ptr<const RpathLink> inherited) -> std::shared_ptr<const RpathLink> {
        if (!object.info.runpath.empty())
            return nullptr;
        if (object.info.rpath.empty())
            return inherited;
        auto link = std::make_shared<RpathLink>();
        link->folders =
            walk.Folders(object.info.rpath, object.path.parent_path(), false, link->cut);
        link->next = std::move(inherited);
        return link;
    };
    root.rpathChain = chainFor(root, nullptr);

    // The loader takes a name it has loaded once for every later request of it.
    std::set<std::string> named;
    std::deque<Loaded> queue;
    queue.push_back(std::move(root));
    while (!queue.empty()) {
        Loaded object = std::move(queue.front());
        queue.pop_front();
        for (const std::string& name : object.info.needed) {
            if (walk.Exhausted()) {
                check.truncated = true;
                return check;
            }
            if (!named.insert(name).second)
                continue;
            bool unsure = false;
            std::optional<Loaded> found = walk.Resolve(object, name, unsure);
            if (!found) {
                if (!unsure)
                    check.missing.push_back({name, object.path.filename().string()});
                continue;
            }
            if (check.librariesFound >= kMaxCheckedLibraries ||
                object.depth + 1 > kMaxLibraryDepth) {
                check.truncated = true;
                continue;
            }
            ++check.librariesFound;
            found->depth = object.depth + 1;
            found->rpathChain = chainFor(*found, object.rpathChain);
            queue.push_back(std::move(*found));
        }
    }
    check.truncated = check.truncated || walk.Exhausted();
    return check;
}

}  // namespace plat
