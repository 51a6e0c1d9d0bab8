#include "launcher/update/file_digest.h"

#include <memory>

#include "common/crc32.h"
#include "platform/file.h"

FileDigest ReadFileDigest(const std::string& path, const std::atomic<bool>* stop) {
    FileDigest digest;
    plat::FileHandle file;
    if (!file.Open(path, plat::FileOpen::ReadExistingNoLink)) {
        digest.error = file.LastError();
        return digest;
    }
    file.AdviseSequentialOnce();
    const auto piece = std::make_unique<uint8_t[]>(kDigestPieceBytes);
    uint32_t crc = 0;
    while (true) {
        if (stop && stop->load())
            return digest;
        uint32_t got = 0;
        if (!file.Read(piece.get(), kDigestPieceBytes, &got)) {
            digest.error = file.LastError();
            return digest;
        }
        if (got == 0)
            break;
        crc = Crc32Update(piece.get(), got, crc);
        digest.size += got;
    }
    digest.crc = crc;
    digest.read = true;
    return digest;
}
