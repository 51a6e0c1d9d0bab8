#include "launcher/update/digest_memory.h"

namespace {

// Wider than the coarsest file time stamps (two seconds) and the lag of the kernel's coarse clock.
constexpr int64_t kSettledNs = 3'000'000'000;

}  // namespace

std::optional<FileDigest> CDigestMemory::Recall(const std::string& path,
                                                const plat::FileIdentity& identity) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = known_.find(path);
    if (found == known_.end() || !(found->second.identity == identity))
        return std::nullopt;
    FileDigest digest;
    digest.read = true;
    digest.size = found->second.size;
    digest.crc = found->second.crc;
    return digest;
}

void CDigestMemory::Keep(const std::string& path, const plat::FileIdentity& identity,
                         const FileDigest& digest, int64_t readStartNs) {
    if (!digest.read || digest.size != identity.size)
        return;
    const bool settled = identity.modifiedNs < readStartNs - kSettledNs &&
                         identity.changedNs < readStartNs - kSettledNs;
    std::lock_guard<std::mutex> hold(lock_);
    if (settled)
        known_[path] = Known{identity, digest.size, digest.crc};
    else
        known_.erase(path);
}
