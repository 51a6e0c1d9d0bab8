#pragma once
// Open folders below one root, kept for the files written after each other into the same few
// folders (a package holds thousands of files in a handful of folders): each folder is opened once,
// not once per file and level, and a missing one is made only when opening it finds it missing.
// Every folder is opened from its parent's handle without following a link, exactly as
// MakeFoldersBelow does, so a link planted below the root is refused, never followed. At most
// kMaxHeld handles are kept (the least recently used go first); a handle handed out stays valid
// for as long as its holder keeps it. Safe to use from several threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plat {

// An open folder; closed when the last holder lets it go.
class HeldFolder {
public:
    explicit HeldFolder(int fd) : fd_(fd) {}
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int Descriptor() const { return fd_; }

private:
    int fd_;
};

class FolderHandleCache {
public:
    static constexpr size_t kMaxHeld = 64;

    explicit FolderHandleCache(std::filesystem::path root);

    // The folder `relative` below the root (empty: the root itself), its missing folders made with
    // mode 0755. Null with `error` and `systemError` set when a folder on the way is a link, not a
    // folder, or cannot be made or opened; `relative` holding ".." is refused.
    std::shared_ptr<HeldFolder> Open(const std::filesystem::path& relative, std::string& error,
                                     int& systemError);
    // Folders opened from the disk since the cache was made (each kept one counts once).
    uint64_t Opened() const { return opened_; }

private:
    struct Kept {
        std::shared_ptr<HeldFolder> folder;
        uint64_t used = 0;
    };
    std::shared_ptr<HeldFolder> Find(const std::string& key);
    void Keep(const std::string& key, std::shared_ptr<HeldFolder> folder);

    const std::filesystem::path root_;
    std::mutex lock_;
    std::unordered_map<std::string, Kept> kept_;
    uint64_t clock_ = 0;
    uint64_t opened_ = 0;
};

}  // namespace plat
