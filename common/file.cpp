/*
 * Wraps platform file handles in the system's open modes and builds whole-file helpers on them:
 * reading a file into a buffer under a size limit, atomic replacement through
 * plat::ReplaceFileAtomically, removal of temporaries left by killed writers, and size plus
 * checksum read in fixed pieces. CFile's destructor closes its handle, so the local CFile in
 * FileExists and ReadWholeFile releases the file on every return.
 */
#include "common/file.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/buffer.h"
#include "common/crc32.h"
#include "platform/files/replace_file.h"
#include "platform/process/process.h"

CFile::~CFile() {
    Close();
}

bool CFile::OpenRead(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::ReadExisting);
}

bool CFile::CreateWrite(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::WriteAlways);
}

bool CFile::OpenAlways(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::ReadWriteAlways);
}

bool CFile::CreateNew(const std::string& path) {
    return handle_.Open(path, plat::FileOpen::CreateNew);
}

bool CFile::Close() {
    return handle_.Close();
}

bool FileExists(const std::string& path) {
    CFile file;
    return file.OpenRead(path);
}

bool ReadWholeFile(const std::string& path, CBuffer& out, uint32_t maxSize, bool* tooLarge) {
    if (tooLarge)
        *tooLarge = false;
    CFile file;
    if (!file.OpenRead(path))
        return false;
    int64_t size = file.Handle().Size();
    // Keeps the final length of out within 32 bits: with 100 bytes already in out, a file larger
    // than UINT32_MAX minus 100 is refused before reading. A negative size also fails.
    if (size < 0 || uint64_t(size) > UINT32_MAX - uint64_t(out.GetLength()))
        return false;
    auto refuseTooLarge = [&] {
        if (tooLarge)
            *tooLarge = true;
        return false;
    };
    if (uint64_t(size) > maxSize)
        return refuseTooLarge();
    // Read into a buffer of our own so that a failure leaves the caller's bytes as they were.
    CBuffer content;
    if (size > 0 && !content.SetCapacity(uint32_t(size)))
        return false;
    // Read to the end rather than trusting the size: the file may change while we read.
    for (;;) {
        // When the room reserved from the reported size is full, the buffer grows by 64 KiB, so a
        // file that grew, or reported size 0, is still read to its end.
        if (content.GetFree() == 0 && !content.EnsureFree(64 * 1024))
            return false;
        uint32_t chunk = content.GetFree();
        uint8_t* at = content.GetWritePtr(chunk);
        uint32_t got = 0;
        if (!at || !file.Handle().Read(at, chunk, &got))
            return false;
        if (got == 0)
            break;
        content.Commit(got);
        if (content.GetLength() > maxSize)
            return refuseTooLarge();  // it grew while we read
    }
    // An empty out takes over the read buffer whole, without a copy; otherwise the content is
    // appended, and a short append counts as failure.
    if (out.GetLength() == 0) {
        out.TakeOver(content);
        return true;
    }
    if (content.GetLength() == 0)
        return true;
    return out.Append(content.GetData(), content.GetLength()) == content.GetLength();
}

namespace {

void SplitPath(const std::string& path, std::string& folder, std::string& fileName) {
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash so that folder + name below is a full path; a path
    // without a slash gives an empty folder, scanned as ".".
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     AtomicWriteError* why) {
    std::string error;
    plat::ReplaceFailure failure = plat::ReplaceFailure::None;
    const bool ok =
        plat::ReplaceFileAtomically(path, static_cast<const uint8_t*>(data), size, error, &failure);
    if (why) {
        *why = ok                                              ? AtomicWriteError::None
               : failure == plat::ReplaceFailure::CannotCreate ? AtomicWriteError::CannotCreate
                                                               : AtomicWriteError::WriteFailed;
    }
    return ok;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, AtomicWriteError* why) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), why);
}

int RemoveStaleTemporaries(const std::string& path) {
    std::string folder, fileName;
    SplitPath(path, folder, fileName);
    if (fileName.empty())
        return 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    // An iteration error ends the scan quietly; the count then covers only what was removed until
    // that point.
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const int owner = plat::ReplaceTemporaryWriter(name, fileName);
        // Candidates are only names that ReplaceTemporaryWriter ties to this file with a positive
        // writer id; temporaries of this process or of writers still running are in use and kept.
        if (owner <= 0 || owner == plat::OwnProcessId() || plat::IsProcessRunning(owner))
            continue;
        if (plat::RemoveFileName(folder + name))
            ++removed;
    }
    return removed;
}

bool ReadSizeAndCrc(plat::FileHandle& file, uint64_t& size, uint32_t& crc,
                    const std::atomic<bool>* stop, Sha256* sha256) {
    size = 0;
    crc = 0;
    // One piece per thread for all its files: a fresh zeroed megabyte for each of thousands of
    // small files would cost more than reading them.
    thread_local std::vector<uint8_t> piece(kChecksumPieceBytes);
    for (;;) {
        if (stop && stop->load())
            return false;
        uint32_t got = 0;
        if (!file.Read(piece.data(), kChecksumPieceBytes, &got))
            return false;
        if (got == 0)
            return true;
        if (sha256)
            sha256->Update(piece.data(), got);
        else
            crc = Crc32Update(piece.data(), got, crc);
        // size counts the bytes actually read, not the reported size, so it matches exactly what
        // was checksummed.
        size += got;
    }
}

bool FileSizeAndCrc(const std::string& path, uint64_t& size, uint32_t& crc) {
    // Zeroed first so that a failed open reports size 0 and crc 0.
    size = 0;
    crc = 0;
    plat::FileHandle file;
    return file.Open(path, plat::FileOpen::ReadExisting) && ReadSizeAndCrc(file, size, crc);
}
