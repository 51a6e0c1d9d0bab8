#pragma once
// What this run already learned by reading files: a file whose identity is still the one it had
// while it was read need not be read again. Kept in memory for one run only, shared by that run's
// checks and their helper threads.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "launcher/update/file_digest.h"
#include "platform/files/file.h"

class CDigestMemory {
public:
    // The digest of the file at `path` when it was read whole in exactly this state.
    std::optional<FileDigest> Recall(const std::string& path,
                                     const plat::FileIdentity& identity) const;
    // Keeps a whole reading of a file that did not change while it was read. `readStartNs` is
    // the wall clock before reading: a file changed shortly before that is not kept, since a
    // later write in the same tick of the file system's clock would leave its identity as it is.
    void Keep(const std::string& path, const plat::FileIdentity& identity, const FileDigest& digest,
              int64_t readStartNs);

private:
    struct Known {
        plat::FileIdentity identity;
        uint64_t size = 0;
        uint32_t crc = 0;
    };
    mutable std::mutex lock_;
    std::unordered_map<std::string, Known> known_;
};
