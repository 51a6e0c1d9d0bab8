/*
 * Parses the head of an HTTP/1.x response that lies in one buffer, in a single pass that stores
 * views into that buffer rather than copies. Lines may end in LF or CRLF. The status line is
 * checked first, then each header line is split at its colon, or stored with an empty name when it
 * starts with a blank. Parse must run before the getters, and its views are valid only while the
 * buffer lives.
 */
#include "launcher/net/http_head_parser.h"

#include <cctype>
#include <cstring>

namespace NetEx {

namespace {

// RFC 7230 token characters.
bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsValueChar(unsigned char c) {
    // Tab and any byte from 0x20 upwards except DEL, so bytes of 0x80 and above are accepted as
    // values.
    return c == '\t' || (c >= 0x20 && c != 0x7F);
}

// Finds the end of the line that starts at `pos`: sets `next` to the start of the following line
// and returns the length of the line's content; -1 for a bare CR, -2 when the line has no end.
long LineEnd(const char* data, size_t size, size_t pos, size_t& next) {
    for (size_t i = pos; i < size; ++i) {
        if (data[i] == '\n') {
            next = i + 1;
            return static_cast<long>(i - pos);
        }
        if (data[i] == '\r') {
            if (i + 1 >= size)
                return CPicoHttpParser::kIncomplete;
            if (data[i + 1] != '\n')
                return CPicoHttpParser::kMalformed;
            next = i + 2;
            return static_cast<long>(i - pos);
        }
    }
    return CPicoHttpParser::kIncomplete;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

int CPicoHttpParser::Parse(const char* data, size_t size) {
    count_ = 0;
    status_ = 0;
    minorVersion_ = -1;
    size_t next = 0;
    long length = LineEnd(data, size, 0, next);
    // Check what is there of the status line even when its end is missing.
    const size_t seen = length >= 0 ? static_cast<size_t>(length) : size;
    static constexpr char kProtocol[] = "HTTP/1.";
    for (size_t i = 0; i < seen && i < 7; ++i) {
        if (data[i] != kProtocol[i])
            return kMalformed;
    }
    if (length < 0)
        return static_cast<int>(length);
    const char* line = data;
    // The shortest status line is "HTTP/1.1 200 " with 13 bytes: the reason phrase may be empty
    // but the space after the code is required. Bytes from 13 on only have to be value characters.
    if (length < 13 || !std::isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(line[9])) ||
        !std::isdigit(static_cast<unsigned char>(line[10])) ||
        !std::isdigit(static_cast<unsigned char>(line[11])) || line[12] != ' ')
        return kMalformed;
    for (long i = 13; i < length; ++i) {
        if (!IsValueChar(static_cast<unsigned char>(line[i])))
            return kMalformed;
    }
    // For example, "HTTP/1.1 404 Not Found" gives minor version 1 and status 404.
    minorVersion_ = line[7] - '0';
    status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');

    for (;;) {
        const size_t start = next;
        length = LineEnd(data, size, start, next);
        if (length < 0)
            return static_cast<int>(length);
        // The empty line ends the head, and the offset just after it is the head's length.
        if (length == 0)
            return static_cast<int>(next);
        std::string_view text(data + start, static_cast<size_t>(length));
        for (char c : text) {
            if (!IsValueChar(static_cast<unsigned char>(c)))
                return kMalformed;
        }
        // Checked before storing, so the 33rd header line makes the head malformed. After any
        // failure, count_ and the headers still hold what was parsed up to that point.
        if (count_ == kMaxHeaders)
            return kMalformed;
        Header& header = headers_[count_];
        if (text.front() == ' ' || text.front() == '\t') {
            // A continuation line needs a header before it.
            if (count_ == 0)
                return kMalformed;
            header = Header{{}, Trim(text)};
        } else {
            const size_t colon = text.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return kMalformed;
            for (size_t i = 0; i < colon; ++i) {
                if (!IsTokenChar(static_cast<unsigned char>(text[i])))
                    return kMalformed;
            }
            header = Header{text.substr(0, colon), Trim(text.substr(colon + 1))};
        }
        ++count_;
    }
}

// Compares ASCII case-insensitively and returns the first match; continuation lines have empty
// names and can match only an empty name.
std::optional<std::string_view> CPicoHttpParser::FindHeader(std::string_view name) const {
    for (size_t i = 0; i < count_; ++i) {
        const std::string_view candidate = headers_[i].name;
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(candidate[k])) ==
                   std::tolower(static_cast<unsigned char>(name[k]));
        if (same)
            return headers_[i].value;
    }
    return std::nullopt;
}

std::optional<uint64_t> CPicoHttpParser::GetContentLength() const {
    const std::optional<std::string_view> value = FindHeader("Content-Length");
    // At most 19 digits, so the number cannot overflow: the largest such value,
    // 9999999999999999999, is below 2^64. Signs, blanks and any other non-digit make the result
    // empty. Only the first Content-Length header is read.
    if (!value || value->empty() || value->size() > 19)
        return std::nullopt;
    uint64_t number = 0;
    for (char c : *value) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number;
}

}  // namespace NetEx
