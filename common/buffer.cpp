/*
 * Implements the growable byte buffer. A CBuffer owns one malloc'd block of capacity_ bytes, of
 * which the first length_ are content, and every growth path goes through EnsureFree and the
 * virtual SetCapacity. Writers either Append a copy, or ask GetWritePtr for room, fill it and then
 * Commit the bytes they wrote. A failed growth keeps the old block, length and content, because
 * realloc leaves the old block in place when it fails.
 */
#include "common/buffer.h"

#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"

// Only zeroes the counters; CBuffer::Release frees the block before it calls this.
void CBufferBase::Release() {
    capacity_ = 0;
    length_ = 0;
}

void CBufferBase::Clear() {
    length_ = 0;
}

bool CBufferBase::EnsureFree(uint32_t count) {
    // Rejects a count that would push length_ past UINT32_MAX before anything is added, so length_
    // + count below cannot wrap.
    if (count > UINT32_MAX - length_)
        return false;
    if (capacity_ < length_ + count)
        return SetCapacity(length_ + count);
    return true;
}

CBuffer::CBuffer(uint32_t capacity) {
    // A failed malloc leaves an empty buffer with capacity 0 rather than failing the construction.
    if (capacity != 0) {
        data_ = static_cast<uint8_t*>(std::malloc(capacity));
        if (data_)
            capacity_ = capacity;
    }
}

CBuffer::CBuffer(const CBuffer& other) : CBufferBase() {
    *this = other;
}

CBuffer& CBuffer::operator=(const CBuffer& other) {
    if (this == &other)
        return *this;
    // The growth step is taken before Append so the new block is rounded the way the source's was;
    // only the content is copied, so the new capacity can be smaller than the source's.
    Release();
    growthStep_ = other.growthStep_;
    Append(other.data_, other.length_);
    return *this;
}

CBuffer::~CBuffer() {
    std::free(data_);
}

bool CBuffer::SetCapacity(uint32_t capacity) {
    if (capacity == capacity_)
        return true;
    if (capacity == 0) {
        Release();
        return true;
    }
    // Rounding applies only when growing: capacity_ 0, step 4096 and a request of 5000 give 8192.
    // If the rounded size would not fit 32 bits, the exact request is kept; shrinking always takes
    // the exact size.
    if (growthStep_ > 1 && capacity > capacity_) {
        uint64_t rounded = (uint64_t(capacity) + growthStep_ - 1) / growthStep_ * growthStep_;
        if (rounded <= UINT32_MAX)
            capacity = uint32_t(rounded);
        if (capacity == capacity_)
            return true;
    }
    // Resized in place where the allocator can (a large block is moved by remapping its pages),
    // so a growing answer is not held twice while it is copied.
    auto* block = static_cast<uint8_t*>(std::realloc(data_, capacity));
    if (!block)
        return false;
    // Shrinking below the content cuts the content down to the new size.
    if (capacity < length_)
        length_ = capacity;
    data_ = block;
    capacity_ = capacity;
    return true;
}

uint32_t CBuffer::Append(const void* source, uint32_t count) {
    if (count == 0)
        return 0;
    // The source may lie inside this buffer (appending a copy of our own bytes); growing frees
    // the old block, so remember where the bytes sit relative to it.
    const auto* bytes = static_cast<const uint8_t*>(source);
    const bool inside = data_ && bytes >= data_ && bytes < data_ + capacity_;
    // The offset is taken before EnsureFree because realloc may move the block and leave the old
    // pointer dangling.
    const size_t offset = inside ? size_t(bytes - data_) : 0;
    if (!EnsureFree(count))
        return 0;
    if (inside)
        bytes = data_ + offset;
    // memmove rather than memcpy because the source may lie in this same block.
    std::memmove(data_ + length_, bytes, count);
    length_ += count;
    return count;
}

void CBuffer::Release() {
    std::free(data_);
    data_ = nullptr;
    CBufferBase::Release();
}

void CBuffer::CopyOut(void* destination, uint32_t count) const {
    // Never read past the block, whatever count is asked for.
    if (count > capacity_)
        count = capacity_;
    if (count != 0 && data_)
        std::memcpy(destination, data_, count);
}

void CBuffer::TakeOver(CBuffer& other) {
    if (&other == this)
        return;
    Release();
    data_ = other.data_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    other.data_ = nullptr;
    other.capacity_ = 0;
    other.length_ = 0;
}

int32_t CBuffer::Find(uint8_t value) const {
    if (length_ == 0)
        return -1;
    const void* hit = std::memchr(data_, value, length_);
    return hit ? int32_t(static_cast<const uint8_t*>(hit) - data_) : -1;
}

uint8_t* CBuffer::GetAt(uint32_t index) const {
    // The bound is the content length, not the capacity.
    return data_ && index < length_ ? data_ + index : nullptr;
}

uint8_t* CBuffer::GetWritePtr(uint32_t count) {
    // Null when fewer than count bytes are free; the bytes written there count only after Commit.
    return GetFree() >= count && data_ ? data_ + length_ : nullptr;
}

bool CBuffer::Commit(uint32_t count) {
    if (GetFree() < count)
        return false;
    length_ += count;
    return true;
}

void CBuffer::ToString(std::string& out) const {
    out.assign(reinterpret_cast<const char*>(data_), data_ ? length_ : 0);
}

void CBuffer::ToWString(std::wstring& out) const {
    // The bytes are UTF-16LE; surrogate pairs become one wide character, as everywhere else.
    out.clear();
    if (data_)
        out = plat::FromUtf16Le(data_, length_ & ~1u);
}

uint8_t* CBuffer::TerminateA() {
    if (!EnsureFree(1))
        return nullptr;
    // The zero is counted in the length, so a later Append lands after it; the returned pointer
    // can move on the next growth.
    data_[length_++] = 0;
    return data_;
}

uint8_t* CBuffer::TerminateW() {
    if (!EnsureFree(2))
        return nullptr;
    data_[length_++] = 0;
    data_[length_++] = 0;
    return data_;
}

int32_t CBuffer::XorRange(uint32_t offset, uint32_t count, const uint8_t* key, uint32_t keyLength,
                          uint32_t keyPosition) {
    if (offset > length_ || length_ - offset < count || keyPosition >= keyLength)
        return -1;
    // Example: key length 3, keyPosition 2 and count 4 use key[2], key[0], key[1], key[2] and
    // return 0.
    for (uint32_t i = 0; i < count; ++i) {
        data_[offset + i] ^= key[keyPosition];
        if (++keyPosition == keyLength)
            keyPosition = 0;
    }
    return int32_t(keyPosition);
}

bool CBuffer::AppendZeros(uint32_t count) {
    if (!EnsureFree(count))
        return false;
    uint8_t* at = GetWritePtr(count);
    // With count 0 a null write pointer is accepted and nothing is written.
    if (!at && count != 0)
        return false;
    if (count)
        std::memset(at, 0, count);
    length_ += count;
    return true;
}
