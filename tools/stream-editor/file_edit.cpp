/*
 * Checks a relative path name by name, walks down to the file's folder one opened handle at a
 * time, reads the file through that handle, applies the script in memory and writes the result
 * back only when it differs. main runs SplitRelativePath on every file before the first edit, and
 * EditFile runs it again for its own walk. Every error message starts with the path as given.
 */
#include "tools/stream-editor/file_edit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files/file.h"
#include "platform/files/replace_file.h"
#include "tools/stream-editor/limits.h"

namespace sed {

namespace {

// Maps the errno left by a failed ReadFile to a one-line message; any code not listed falls back
// to strerror.
std::string ReadRefusal(const std::string& path, int error) {
    switch (error) {
        case ENOENT:
            return path + ": no such file";
        case ELOOP:
            return path + ": refused, it is a link";
        case EINVAL:
            return path + ": refused, not a regular file";
        case EMLINK:
            return path + ": refused, the file has other names (hard links)";
        case EFBIG:
            return path + ": refused, larger than " + std::to_string(kMaxFileBytes) + " bytes";
        default:
            return path + ": cannot read: " + std::strerror(error);
    }
}

}  // namespace

bool SplitRelativePath(const std::string& path, std::vector<std::string>& names,
                       std::string& error) {
    names.clear();
    if (path.empty()) {
        error = "empty file name";
        return false;
    }
    if (path.size() > kMaxPathBytes) {
        error = "file name longer than " + std::to_string(kMaxPathBytes) + " bytes";
        return false;
    }
    // Only the first character is checked for a separator; empty names from doubled separators are
    // dropped below.
    if (path[0] == '/' || path[0] == '\\') {
        error = path + ": refused, not relative to the working folder";
        return false;
    }
    std::string name;
    // i runs up to size() so the last name is handled too. Example: "./src\a.txt/" gives {"src",
    // "a.txt"}, while "a/../b" is refused even though it would end inside the folder.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            name += path[i];
            continue;
        }
        if (name == "..") {
            error = path + ": refused, it leaves the working folder";
            return false;
        }
        if (!name.empty() && name != ".")
            names.push_back(name);
        name.clear();
    }
    // A path such as "." or "./" holds no name at all.
    if (names.empty()) {
        error = path + ": not a file name";
        return false;
    }
    return true;
}

bool EditFile(const std::string& path, const Script& script, std::string& error) {
    std::vector<std::string> names;
    if (!SplitRelativePath(path, names, error))
        return false;
    plat::FolderHandle folder;
    if (!folder.Open(".")) {
        error = std::string("cannot open the working folder: ") + std::strerror(errno);
        return false;
    }
    // Each folder on the way is opened by itself, a link at its name refused.
    std::filesystem::path relative;
    // Every name but the last is a folder; each handle is opened from its parent's handle, and the
    // parent is then replaced by the child.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        plat::FolderHandle child;
        if (!folder.OpenChild(names[i], child)) {
            const int why = errno;
            error = path + (why == ENOENT ? ": no such folder " + names[i]
                                          : ": refused, " + names[i] + " is not a real folder");
            return false;
        }
        folder = std::move(child);
        relative /= names[i];
    }
    relative /= names.back();
    std::vector<uint8_t> bytes;
    if (!folder.ReadFile(names.back(), kMaxFileBytes, bytes)) {
        error = ReadRefusal(path, errno);
        return false;
    }
    // A single NUL byte anywhere in the file is enough to refuse it.
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        error = path + ": refused, a binary file";
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    std::string edited;
    if (!ApplyScript(script, text, edited, error)) {
        error = path + ": " + error;
        return false;
    }
    // An unchanged file is not rewritten, so it is left exactly as it was.
    if (edited == text)
        return true;
    // Written beside the file under a fresh name and renamed over it; the folders on the way are
    // opened again without following a link.
    std::string why;
    // The relative path is rebuilt from the split names, so "." parts and doubled separators do
    // not reach the replacement.
    if (!plat::ReplaceFileBelow(".", relative, reinterpret_cast<const uint8_t*>(edited.data()),
                                edited.size(), why)) {
        error = path + ": cannot replace: " + why;
        return false;
    }
    return true;
}

}  // namespace sed
