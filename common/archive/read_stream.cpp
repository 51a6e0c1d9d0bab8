/*
 * Implements the read streams. The memory streams share CMemoryReadStream's Seek and Read over
 * data_, size_ and position_, differing only in whether the bytes are copied in and freed or only
 * pointed at. CFileReadStream keeps its own size and position over a platform file handle. Targets
 * are computed in 64 bits before they are checked, so base plus offset cannot overflow.
 */
#include "common/archive/read_stream.h"

#include <algorithm>
#include <cstring>

bool CMemoryReadStream::Seek(int32_t offset, int32_t origin) {
    int64_t base = origin == kSeekFromEnd ? size_ : origin == kSeekFromStart ? 0 : position_;
    int64_t target = base + offset;
    // The end itself is a valid position, but a Read from there fails.
    if (target < 0 || target > size_)
        return false;
    position_ = int32_t(target);
    return true;
}

bool CMemoryReadStream::Read(uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0 || position_ < 0 || position_ >= size_ || !data_)
        return false;
    // The buffer is zeroed first, so missing bytes read as zeros and the call still succeeds.
    // Asking for 10 with 4 left copies 4, leaves 6 zeros and moves the position by 4.
    std::memset(buffer, 0, size_t(length));
    int32_t count = std::min(length, size_ - position_);
    std::memcpy(buffer, data_ + position_, size_t(count));
    position_ += count;
    return true;
}

std::span<const uint8_t> CMemoryReadStream::Contents() const {
    if (!data_)
        return {};
    return {data_, size_t(size_)};
}

CSimpleMemReadStream::CSimpleMemReadStream(const void* data, int32_t size) {
    // A null or empty block leaves data_ null, so every Read on the stream fails.
    if (size > 0 && data) {
        uint8_t* copy = new uint8_t[size_t(size)];
        std::memcpy(copy, data, size_t(size));
        data_ = copy;
        size_ = size;
    }
}

CSimpleMemReadStream::~CSimpleMemReadStream() {
    delete[] data_;
}

bool CSimpleMemReadStream::Close() {
    delete[] data_;
    data_ = nullptr;
    return true;
}

CMemViewReadStream::CMemViewReadStream(const void* data, int32_t size) {
    if (size > 0 && data) {
        data_ = static_cast<const uint8_t*>(data);
        size_ = size;
    }
}

bool CMemViewReadStream::Close() {
    data_ = nullptr;
    return true;
}

bool CFileReadStream::Open(const std::string& path) {
    Close();
    if (!file_.Open(path, plat::FileOpen::ReadExisting))
        return false;
    const int64_t size = file_.Size();
    // Refused above INT32_MAX, so size_ and position_ fit their 32-bit fields.
    if (size < 0 || size > INT32_MAX) {
        Close();
        return false;
    }
    path_ = path;
    size_ = int32_t(size);
    position_ = 0;
    return true;
}

bool CFileReadStream::Seek(int32_t offset, int32_t origin) {
    if (!file_.IsValid())
        return false;
    const int64_t base = origin == kSeekFromEnd ? size_ : origin == kSeekFromStart ? 0 : position_;
    const int64_t target = base + offset;
    if (target < 0 || target > size_ || !file_.Seek(target))
        return false;
    position_ = int32_t(target);
    return true;
}

bool CFileReadStream::Read(uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0 || !file_.IsValid())
        return false;
    int32_t done = 0;
    // The handle may return fewer bytes than asked for. Reading goes on until the request is full
    // or a read returns nothing, and the position moves by what arrived even when the call fails.
    while (done < length) {
        uint32_t got = 0;
        if (!file_.Read(buffer + done, uint32_t(length - done), &got) || got == 0)
            break;
        done += int32_t(got);
    }
    position_ += done;
    return done == length;
}

bool CFileReadStream::Close() {
    path_.clear();
    size_ = 0;
    position_ = 0;
    return file_.Close();
}
