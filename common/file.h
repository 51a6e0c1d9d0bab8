#pragma once
// Owner of one open file (the closed value when none), with the open modes the system uses.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/sha256.h"
#include "platform/files/file.h"

class CBuffer;

class CFile {
public:
    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // read, share read, open existing
    bool OpenRead(const std::string& path);
    // write, no sharing, create always (replaces the content)
    bool CreateWrite(const std::string& path);
    // read and write, share read, open always (the log)
    bool OpenAlways(const std::string& path);
    // read and write, only when no file of that name exists (claims the name atomically)
    bool CreateNew(const std::string& path);

    bool IsOpen() const { return handle_.IsValid(); }
    bool Close();
    plat::FileHandle& Handle() { return handle_; }

private:
    plat::FileHandle handle_;
};

// true when the file can be opened for reading (the handle is closed at once).
bool FileExists(const std::string& path);

// Appends the whole content of a file to `out`. False (out unchanged) when the file cannot be
// opened or read, or does not fit a buffer or holds more than maxSize bytes (then with
// *tooLarge set, and without reading it).
bool ReadWholeFile(const std::string& path, CBuffer& out, uint32_t maxSize = UINT32_MAX,
                   bool* tooLarge = nullptr);

// Pieces in which file contents are checksummed: large enough for full-speed reading, small
// against any file.
constexpr uint32_t kChecksumPieceBytes = 1u << 20;

// The size and CRC-32 of an open file's content from its position to its end, read in pieces so
// that memory does not grow with the file. With `sha256` given its SHA-256 is taken instead of
// the CRC-32 (crc stays 0). False on a read error, or when `stop` gets set.
bool ReadSizeAndCrc(plat::FileHandle& file, uint64_t& size, uint32_t& crc,
                    const std::atomic<bool>* stop = nullptr, Sha256* sha256 = nullptr);
// The same for a file by name. False when it cannot be opened or read.
bool FileSizeAndCrc(const std::string& path, uint64_t& size, uint32_t& crc);

// Why an atomic write failed.
enum class AtomicWriteError { None, CannotCreate, WriteFailed };

// Replaces a file with the given bytes so that readers see either the old or the new content,
// even after a crash (plat::ReplaceFileAtomically: a temporary file beside it, renamed into place;
// a link at `path` is replaced, never followed; the permission bits of a regular file of ours that
// it replaces are kept, so an executable stays executable). False (the old file untouched, no
// temporary left) on any failure; *why tells whether nothing could be created beside the file or
// the content could not be written.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     AtomicWriteError* why = nullptr);
bool WriteFileAtomic(const std::string& path, const std::string& bytes,
                     AtomicWriteError* why = nullptr);

// Removes the temporaries of WriteFileAtomic for `path` that a process killed mid-write left
// behind (their writer no longer runs), including the short ones of names too long to extend.
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);
