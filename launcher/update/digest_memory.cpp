#include "launcher/update/digest_memory.h"

std::optional<FileDigest> CDigestMemory::Recall(const std::string& path,
                                                const plat::FileIdentity& identity) const {
    std::lock_guard<std::mutex> hold(lock_);
    FileDigest digest;
    digest.read = true;
    digest.recalled = true;
    auto found = known_.find(path);
    if (found != known_.end()) {
        if (!(found->second.identity == identity))
            return std::nullopt;
        digest.size = found->second.size;
        digest.crc = found->second.crc;
        return digest;
    }
    const CVerifiedRecord::Entry* entry = RecordEntry(path);
    if (!entry || !(entry->identity == identity))
        return std::nullopt;
    digest.size = entry->identity.size;
    digest.crc = entry->crc;
    return digest;
}

std::optional<CDigestMemory::Known> CDigestMemory::Lookup(const std::string& path) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = known_.find(path);
    if (found != known_.end())
        return found->second;
    if (const CVerifiedRecord::Entry* entry = RecordEntry(path))
        return Known{entry->identity, entry->identity.size, entry->crc};
    return std::nullopt;
}

void CDigestMemory::Lend(const CVerifiedRecord* record, const std::string& installFolder) {
    std::lock_guard<std::mutex> hold(lock_);
    record_ = record;
    recordPrefix_ = installFolder + "/";
}

const CVerifiedRecord::Entry* CDigestMemory::RecordEntry(const std::string& path) const {
    if (!record_ || !path.starts_with(recordPrefix_))
        return nullptr;
    const CVerifiedRecord::Entry* entry =
        record_->Find(std::string_view(path).substr(recordPrefix_.size()));
    return entry && entry->admitted ? entry : nullptr;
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
