#include "common/archive/read_stream.h"

#include <algorithm>
#include <cstring>

CSimpleMemReadStream::CSimpleMemReadStream(const void* data, int32_t size) {
    if (size > 0 && data) {
        data_ = new uint8_t[size_t(size)];
        std::memcpy(data_, data, size_t(size));
        size_ = size;
    }
}

CSimpleMemReadStream::~CSimpleMemReadStream() { delete[] data_; }

bool CSimpleMemReadStream::Seek(int32_t offset, int32_t origin) {
    int64_t base = origin == kSeekFromEnd ? size_ : origin == kSeekFromStart ? 0 : position_;
    int64_t target = base + offset;
    if (target < 0 || target > size_) return false;
    position_ = int32_t(target);
    return true;
}

bool CSimpleMemReadStream::Read(uint8_t* buffer, int32_t length) {
    if (!buffer || length <= 0 || position_ < 0 || position_ >= size_ || !data_) return false;
    std::memset(buffer, 0, size_t(length));
    int32_t count = std::min(length, size_ - position_);
    std::memcpy(buffer, data_ + position_, size_t(count));
    position_ += count;
    return true;
}

bool CSimpleMemReadStream::Close() {
    delete[] data_;
    data_ = nullptr;
    return true;
}
