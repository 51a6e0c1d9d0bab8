#include "launcher/update/file_digest.h"

#include "common/file.h"
#include "platform/file.h"

FileDigest ReadFileDigest(const std::string& path, const std::atomic<bool>* stop) {
    FileDigest digest;
    plat::FileHandle file;
    if (!file.Open(path, plat::FileOpen::ReadExistingNoLink)) {
        digest.error = file.LastError();
        return digest;
    }
    file.AdviseSequentialOnce();
    uint64_t size = 0;
    uint32_t crc = 0;
    if (!ReadSizeAndCrc(file, size, crc, stop)) {
        // A stop is no error.
        if (!(stop && stop->load()))
            digest.error = file.LastError();
        return digest;
    }
    digest.size = size;
    digest.crc = crc;
    digest.read = true;
    return digest;
}
