#pragma once
// The bytes a response body is cut from: a file read on demand, or a block held in memory.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace testserver {

class BodySource {
public:
    static std::shared_ptr<BodySource> FromFile(const std::string& path);
    static std::shared_ptr<BodySource> FromText(std::string text);

    uint64_t Size() const { return size_; }
    // Up to `want` bytes from `offset`; fewer only at the end.
    std::string Read(uint64_t offset, size_t want);

private:
    std::ifstream file_;
    std::string text_;
    bool inMemory_ = false;
    uint64_t size_ = 0;
};

// gzip stream of the whole input (header, deflate, trailer).
std::string GzipCompress(const std::string& input);

}  // namespace testserver
