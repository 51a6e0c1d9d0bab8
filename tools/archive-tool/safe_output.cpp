/*
 * Turns an archive entry name into a path relative to the target folder. The name is split on both
 * "\\" and "/", and the path is rebuilt one part at a time. Any name that is empty, absolute,
 * holds a zero byte, a ".." part or a drive-letter part, or has no real part left is refused with
 * a one-line error.
 */
#include "tools/archive-tool/safe_output.h"

#include <cctype>

namespace fs = std::filesystem;

namespace {

// Each part is tested on its own, so "dir\\c:x" is refused as well as "c:\\x".
bool IsDriveLetter(const std::string& part) {
    return part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

}  // namespace

bool SafeRelativePath(const std::string& entryName, fs::path& relative, std::string& error) {
    // The path is cleared first so that a refused name never leaves a partial path behind.
    relative.clear();
    if (entryName.empty() || entryName[0] == '\\' || entryName[0] == '/') {
        error = "refusing absolute or empty entry name: " + entryName;
        return false;
    }
    // The system ends a name at a zero byte: "..\0" would pass the checks below as a plain name
    // and then open the parent folder.
    if (entryName.find('\0') != std::string::npos) {
        // The name is shown only up to its first zero byte.
        error = "refusing entry name with a zero byte: " + std::string(entryName.c_str());
        return false;
    }
    size_t start = 0;
    // The test is "<=" so that the part after the last separator is still read. For "a\\b", the
    // parts are "a" and "b", then start becomes 4, which is past the size of 3.
    while (start <= entryName.size()) {
        size_t end = entryName.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = entryName.size();
        const std::string part = entryName.substr(start, end - start);
        if (part == "..") {
            error = "refusing entry name with \"..\": " + entryName;
            return false;
        }
        if (IsDriveLetter(part)) {
            error = "refusing entry name with a drive letter: " + entryName;
            return false;
        }
        // Empty parts from doubled or trailing separators are dropped, and so are "." parts, so
        // "a\\\\.\\b" becomes a/b.
        if (!part.empty() && part != ".")
            relative /= part;
        start = end + 1;
    }
    // A name such as "." or "./" has no part left.
    if (relative.empty()) {
        error = "refusing entry name without a file name: " + entryName;
        return false;
    }
    return true;
}
