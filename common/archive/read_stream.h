#pragma once
// Read streams that hand bytes to the archive readers.
#include <cstdint>
#include <span>
#include <string>

#include "platform/files/file.h"

class ISimpleReadStream {
public:
    virtual ~ISimpleReadStream() = default;
    // origin 1 counts from the end, 2 from the start, anything else from the current position.
    virtual bool Seek(int32_t offset, int32_t origin) = 0;
    virtual bool Read(uint8_t* buffer, int32_t length) = 0;
    virtual int32_t Tell() = 0;
    virtual bool Close() = 0;
    // All bytes of the stream when it holds them in memory (valid until Close), so that a reader
    // can use them in place instead of copying them; empty otherwise.
    virtual std::span<const uint8_t> Contents() const { return {}; }
    // The file the stream reads, when it reads one, so that a decoder can read it in its own
    // pieces; empty otherwise.
    virtual std::string FilePath() const { return {}; }
};

enum : int32_t { kSeekFromEnd = 1, kSeekFromStart = 2, kSeekFromCurrent = 0 };

// Reads bytes held in memory. A short read is still a success: the caller sees zeros in the tail
// of its buffer.
class CMemoryReadStream : public ISimpleReadStream {
public:
    bool Seek(int32_t offset, int32_t origin) override;
    bool Read(uint8_t* buffer, int32_t length) override;
    int32_t Tell() override { return position_; }
    std::span<const uint8_t> Contents() const override;

    int32_t Size() const { return size_; }
    // The bytes held (null after Close).
    const uint8_t* Data() const { return data_; }

protected:
    const uint8_t* data_ = nullptr;
    int32_t position_ = 0;
    int32_t size_ = 0;
};

// A private copy of a byte block.
class CSimpleMemReadStream : public CMemoryReadStream {
public:
    CSimpleMemReadStream(const void* data, int32_t size);
    ~CSimpleMemReadStream() override;
    CSimpleMemReadStream(const CSimpleMemReadStream&) = delete;
    CSimpleMemReadStream& operator=(const CSimpleMemReadStream&) = delete;

    bool Close() override;
};

// The caller's bytes without a copy: they must outlive the stream (or its Close). For large
// archives that are read once, where a second copy would double the memory used.
class CMemViewReadStream : public CMemoryReadStream {
public:
    CMemViewReadStream(const void* data, int32_t size);
    bool Close() override;
};

// Reads a file in the caller's pieces, so that an archive of any size is read without holding it
// in memory. Unlike the memory streams, a read that cannot be served in full fails.
class CFileReadStream : public ISimpleReadStream {
public:
    // False when the file cannot be opened or is 2 GiB or larger (offsets are 32-bit).
    bool Open(const std::string& path);
    bool Seek(int32_t offset, int32_t origin) override;
    bool Read(uint8_t* buffer, int32_t length) override;
    int32_t Tell() override { return position_; }
    bool Close() override;
    std::string FilePath() const override { return path_; }

private:
    plat::FileHandle file_;
    std::string path_;
    int32_t position_ = 0;
    int32_t size_ = 0;
};
