/*
 * Builds and recognizes the names of the temporary files written beside a target while it is
 * replaced. ReplaceTemporaryName appends the writer's pid, 16 hex digits and .tmp, or uses that
 * tail alone when the whole would pass 255 bytes. ReplaceTemporaryWriter reverses it by trying the
 * long form and then the short one, each checked by WriterOfTail before the pid is parsed.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/files/replace_file.h"

namespace plat {

namespace {

// The longest name one folder entry may have (bytes), on every file system we write to.
constexpr size_t kLongestName = 255;
constexpr size_t kUniqueDigits = 16;
constexpr size_t kMostPidDigits = 9;
constexpr const char kEnd[] = ".tmp";

bool AllOf(const std::string& text, size_t from, size_t count, int (*test)(int)) {
    return std::all_of(text.begin() + long(from), text.begin() + long(from + count),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

int IsHexDigit(int c) {
    return std::isxdigit(c);
}

int IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// The writer's pid of "<pid>.<16 hex>.tmp" starting at `at` of `name`, or 0.
int WriterOfTail(const std::string& name, size_t at) {
    const size_t endSize = sizeof kEnd - 1;
    // The shortest tail is one pid digit, a dot, 16 hex digits and .tmp. For example, "a.1.<16
    // hex>.tmp" has at 2 and needs at least 24 bytes.
    if (name.size() < at + 1 + 1 + kUniqueDigits + endSize || !name.ends_with(kEnd))
        return 0;
    const size_t uniqueAt = name.size() - endSize - kUniqueDigits;
    // The pid is whatever lies between `at` and the dot before the hex digits. Allowing at most 9
    // digits keeps stoi within int.
    const size_t pidDigits = uniqueAt - 1 - at;
    if (name[uniqueAt - 1] != '.' || pidDigits == 0 || pidDigits > kMostPidDigits ||
        !AllOf(name, uniqueAt, kUniqueDigits, IsHexDigit) || !AllOf(name, at, pidDigits, IsDigit))
        return 0;
    return std::stoi(name.substr(at, pidDigits));
}

}  // namespace

std::string ReplaceTemporaryName(const std::string& fileName, int writer, uint64_t unique) {
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%d.%016llx%s", writer,
                  static_cast<unsigned long long>(unique), kEnd);
    // For example, writer 1234 gives a 26-byte tail, so file names up to 229 bytes keep their own
    // name in front.
    if (fileName.size() + std::char_traits<char>::length(tail) <= kLongestName)
        return fileName + tail;
    return tail;
}

int ReplaceTemporaryWriter(const std::string& name, const std::string& fileName) {
    if (name.size() > fileName.size() && name.starts_with(fileName) &&
        name[fileName.size()] == '.') {
        if (const int writer = WriterOfTail(name, fileName.size() + 1))
            return writer;
    }
    // A name that is not the long form for fileName may still be a short-form temporary, which
    // could belong to any file of the folder.
    return name.starts_with('.') ? WriterOfTail(name, 1) : 0;
}

}  // namespace plat
