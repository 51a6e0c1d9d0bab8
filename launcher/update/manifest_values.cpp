#include "launcher/update/manifest_values.h"

namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool NormaliseManifestPath(const std::string& text, bool folderMark, std::string& normalised,
                           std::string& why) {
    normalised.clear();
    if (text.empty()) {
        why = "the path is empty";
        return false;
    }
    if (text.front() == '\\' || text.front() == '/') {
        why = "the path is absolute";
        return false;
    }
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
        why = "the path starts with a drive letter";
        return false;
    }
    std::string path = text;
    for (char& c : path) {
        if (IsControl(static_cast<unsigned char>(c))) {
            why = "the path holds a control character";
            return false;
        }
        if (c == '/')
            c = '\\';
    }
    const bool isFolder = folderMark && path.back() == '\\';
    const size_t end = isFolder ? path.size() - 1 : path.size();
    size_t start = 0;
    while (start <= end) {
        size_t next = path.find('\\', start);
        if (next == std::string::npos || next > end)
            next = end;
        const std::string_view component(path.data() + start, next - start);
        if (component.empty()) {
            why = "the path has an empty component";
            return false;
        }
        if (component == "." || component == "..") {
            why = "the path has a \"" + std::string(component) + "\" component";
            return false;
        }
        start = next + 1;
    }
    normalised = std::move(path);
    return true;
}

bool ParseManifestUnsigned(const std::string& text, uint64_t max, uint64_t& value,
                           std::string& why) {
    value = 0;
    if (text.empty()) {
        why = "the number is empty";
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            why = "\"" + text + "\" is not an unsigned decimal number";
            return false;
        }
        const uint64_t digit = uint64_t(c - '0');
        if (result > (max - digit) / 10) {
            why = "\"" + text + "\" is larger than " + std::to_string(max);
            return false;
        }
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool CheckManifestNamePart(const std::string& text, std::string& why) {
    for (char c : text) {
        if (c == '\\' || c == '/') {
            why = "it holds a path separator";
            return false;
        }
        if (IsControl(static_cast<unsigned char>(c))) {
            why = "it holds a control character";
            return false;
        }
    }
    return true;
}
