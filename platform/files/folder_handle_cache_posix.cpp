/*
 * Opens and, where missing, makes folders below one root, keeping up to kMaxHeld of their handles
 * in a map keyed by the path below the root. Open holds the mutex for the whole walk. It starts
 * from the root handle (key "") and steps down one name at a time. Each step reuses a kept handle
 * for that key, or else opens or makes the folder from the parent's handle and keeps the new one.
 * Kept entries are shared pointers, so dropping one from the map never closes a handle a caller
 * still holds.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/folder_handle_cache.h"
#include "platform/files/folder_step_posix.h"

namespace plat {

namespace fs = std::filesystem;

HeldFolder::~HeldFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

FolderHandleCache::FolderHandleCache(fs::path root) : root_(std::move(root)) {}

std::shared_ptr<HeldFolder> FolderHandleCache::Find(const std::string& key) {
    const auto found = kept_.find(key);
    if (found == kept_.end())
        return nullptr;
    // Stamps the entry with a fresh clock value so that Keep's eviction sees it as most recently
    // used.
    found->second.used = ++clock_;
    return found->second.folder;
}

void FolderHandleCache::Keep(const std::string& key, std::shared_ptr<HeldFolder> folder) {
    // Keep is only called after Find missed, so the key is new. When the map is full, a linear
    // scan drops the entry with the smallest stamp to make room.
    if (kept_.size() >= kMaxHeld) {
        auto oldest = kept_.begin();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        kept_.erase(oldest);
    }
    kept_[key] = Kept{std::move(folder), ++clock_};
}

std::shared_ptr<HeldFolder> FolderHandleCache::Open(const fs::path& relative, std::string& error,
                                                    int& systemError) {
    std::lock_guard<std::mutex> hold(lock_);
    // The deepest folder of the path that is kept open, then the rest from its handle.
    std::string key;
    // The root is reopened only when its handle has been evicted or never opened.
    std::shared_ptr<HeldFolder> current = Find(key);
    if (!current) {
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            systemError = errno;
            error = "cannot open folder " + root_.string() + ": " + std::strerror(systemError);
            return nullptr;
        }
        ++opened_;
        current = std::make_shared<HeldFolder>(fd);
        Keep(key, current);
    }
    std::vector<std::string> names;
    // A refused relative path, such as one holding "..", is reported as EINVAL.
    if (!FolderNamesBelow(root_, relative, names, error)) {
        systemError = EINVAL;
        return nullptr;
    }
    fs::path shown = root_;
    for (const std::string& name : names) {
        shown /= name;
        // Keys grow as the path does: names {"a","b"} give "a", then "a/b". A deeper folder can
        // therefore still be found after its parent's entry was evicted.
        key += key.empty() ? name : "/" + name;
        if (std::shared_ptr<HeldFolder> kept = Find(key)) {
            current = std::move(kept);
            continue;
        }
        bool cannotMake = false;
        // cannotMake tells FolderStepError whether making the folder or opening it failed.
        const int fd = OpenOrMakeFolderAt(current->Descriptor(), name.c_str(), cannotMake);
        if (fd < 0) {
            systemError = errno;
            error = FolderStepError(shown, systemError, cannotMake);
            return nullptr;
        }
        ++opened_;
        current = std::make_shared<HeldFolder>(fd);
        Keep(key, current);
    }
    return current;
}

}  // namespace plat
