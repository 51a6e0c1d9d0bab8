#pragma once
// Parser for the head of an HTTP/1.x response: status line, header lines (with continuation
// lines), and a lookup of header values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace NetEx {

class CPicoHttpParser {
public:
    static constexpr size_t kMaxHeaders = 32;
    static constexpr int kMalformed = -1;
    static constexpr int kIncomplete = -2;

    struct Header {
        // Empty for a continuation line, which belongs to the header before it.
        std::string_view name;
        std::string_view value;
    };

    // Length of the head (up to and including its empty line), kMalformed or kIncomplete. A head
    // with more than kMaxHeaders lines is malformed. The views point into `data`.
    int Parse(const char* data, size_t size);

    int GetStatus() const { return status_; }
    int GetMinorVersion() const { return minorVersion_; }
    size_t GetHeaderCount() const { return count_; }
    const Header& GetHeader(size_t index) const { return headers_[index]; }
    // Value of the first header with this name (ignoring case).
    std::optional<std::string_view> FindHeader(std::string_view name) const;
    // "Content-Length" as a decimal number; empty when missing or not a plain number.
    std::optional<uint64_t> GetContentLength() const;

private:
    Header headers_[kMaxHeaders];
    size_t count_ = 0;
    int status_ = 0;
    int minorVersion_ = -1;
};

}  // namespace NetEx
