/*
 * Streams a file through a caller's callback in pieces of at most kSourcePieceBytes and checks the
 * byte count against an expected size. ChecksumFile uses it to compute a CRC-32, and a SHA-256
 * when asked, in one read.
 */
#include "tools/publisher/source_reader.h"

#include <memory>
#include <system_error>

#include "common/crc32.h"
#include "platform/files/file.h"

namespace {

std::string SystemText(int code) {
    return std::generic_category().message(code);
}

}  // namespace

bool ReadInPieces(const std::filesystem::path& path, uint64_t expectedSize,
                  const std::function<bool(const uint8_t*, size_t)>& piece, std::string& error) {
    plat::FileHandle file;
    if (!file.Open(path.string(), plat::FileOpen::ReadExisting)) {
        error = path.string() + ": cannot open: " + SystemText(plat::LastSystemError());
        return false;
    }
    const auto buffer = std::make_unique<uint8_t[]>(kSourcePieceBytes);
    uint64_t total = 0;
    for (;;) {
        uint32_t got = 0;
        if (!file.Read(buffer.get(), kSourcePieceBytes, &got)) {
            error = path.string() + ": cannot read: " + SystemText(file.LastError());
            return false;
        }
        if (got == 0)
            break;
        total += got;
        // Stops once the file has grown past the expected size, without passing the extra bytes
        // on: expecting 3 MiB from a file now 3.5 MiB long, the fourth piece takes the total to
        // 3.5 MiB and ends the loop.
        if (total > expectedSize)
            break;
        if (!piece(buffer.get(), got))
            return false;
    }
    if (total != expectedSize) {
        error = path.string() + ": the file changed while it was published (" +
                std::to_string(expectedSize) + " bytes expected); publish again";
        return false;
    }
    return true;
}

bool ChecksumFile(const std::filesystem::path& path, uint64_t expectedSize, uint32_t& crc,
                  std::string& error, Sha256Digest* sha256) {
    // The CRC-32 starts from 0 and runs across pieces; crc and *sha256 are written only when the
    // whole file was read.
    uint32_t running = 0;
    Sha256 digest;
    const bool ok = ReadInPieces(
        path, expectedSize,
        [&](const uint8_t* data, size_t size) {
            running = Crc32Update(data, size, running);
            if (sha256)
                digest.Update(data, size);
            return true;
        },
        error);
    if (ok)
        crc = running;
    if (ok && sha256)
        *sha256 = digest.Final();
    return ok;
}
