#include "launcher/update/file_digest.h"

#include "common/file.h"
#include "launcher/update/digest_memory.h"
#include "platform/files/file.h"
#include "platform/time/clock.h"

FileDigest ReadFileDigest(const std::string& path, const std::atomic<bool>* stop,
                          CDigestMemory* memory, const ExpectedContent* expected) {
    FileDigest digest;
    // A file known in its present state is not even opened: its identity by name is that of the
    // file the name holds, a link at the name never matching a recorded file.
    plat::FileIdentity named;
    if (memory && plat::RegularFileIdentity(path, named)) {
        if (std::optional<FileDigest> known = memory->Recall(path, named, expected != nullptr))
            return *known;
    }
    plat::FileHandle file;
    if (!file.Open(path, plat::FileOpen::ReadExistingNoLink)) {
        digest.error = file.LastError();
        return digest;
    }
    // The identity comes from the open descriptor, so it is that of the file actually read.
    plat::FileIdentity before;
    const bool identified = memory && file.Identity(before);
    const int64_t readStartNs = identified ? plat::SystemTimeMs() * 1'000'000 : 0;
    file.AdviseSequentialOnce();
    uint64_t size = 0;
    uint32_t crc = 0;
    std::optional<Sha256> sha256;
    if (expected)
        sha256.emplace();
    if (!ReadSizeAndCrc(file, size, crc, stop, sha256 ? &*sha256 : nullptr)) {
        // A stop is no error.
        if (!(stop && stop->load()))
            digest.error = file.LastError();
        return digest;
    }
    digest.size = size;
    digest.crc = crc;
    digest.read = true;
    if (expected) {
        digest.sha256 = sha256->Final();
        const bool same = *digest.sha256 == expected->sha256;
        digest.crc = same ? expected->crc : ~expected->crc;
        // Other content is replaced anyway; its made-up CRC-32 is never remembered.
        if (!same)
            return digest;
    }
    plat::FileIdentity after;
    if (identified && file.Identity(after) && after == before)
        memory->Keep(path, after, digest, readStartNs);
    return digest;
}
