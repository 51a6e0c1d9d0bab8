/*
 * Turns a folder into sorted stored-RAR entries. The folder is walked recursively, and each entry
 * is classified by its own status, without following links. Folders become folder entries, regular
 * files are read whole into memory, and anything else stops the walk with an error. The collected
 * entries are sorted with NameLess, so the result does not depend on the order in which the file
 * system lists them.
 */
#include "tools/archive-tool/folder_to_rar.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Joins the relative path's components with "\\" whatever separator the platform uses, so
// "sub/file.txt" becomes "sub\\file.txt".
std::string ArchiveName(const fs::path& relative) {
    std::string name;
    for (const fs::path& part : relative) {
        if (!name.empty())
            name += '\\';
        name += part.string();
    }
    return name;
}

// Orders component by component, so "a\\b" sorts right after "a" and before "a-b".
bool NameLess(const RarWriterEntry& a, const RarWriterEntry& b) {
    // Mapping the separator to 0x01 puts it below every printable byte. Comparing as unsigned also
    // puts bytes above 0x7F after ASCII. For example, at index 1 of "a\\b" and "a-b", 0x01 is less
    // than '-', which is 0x2D.
    auto key = [](char c) { return c == '\\' ? '\x01' : c; };
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [&](char x, char y) {
            return static_cast<unsigned char>(key(x)) < static_cast<unsigned char>(key(y));
        });
}

}  // namespace

bool CollectFolderEntries(const fs::path& folder, std::vector<RarWriterEntry>& entries,
                          std::string& error) {
    std::error_code ec;
    // symlink_status is used so that a link to a folder is refused rather than walked. If the
    // status call fails, the result is not a directory and the same message is given.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        error = "not a folder: " + folder.string();
        return false;
    }
    std::vector<RarWriterEntry> found;
    // With directory_options::none, linked folders are not descended into. A link still appears as
    // an entry, and its symlink_status sends it to the refusing branch.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            break;
        RarWriterEntry entry;
        entry.name = ArchiveName(path.lexically_relative(folder));
        if (fs::is_directory(status)) {
            entry.isFolder = true;
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(path, std::ios::binary);
            entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
            // A file that cannot be opened leaves failbit set without eofbit, so it is reported
            // here.
            if (!in.good() && !in.eof()) {
                error = "cannot read " + path.string();
                return false;
            }
        } else {
            error = "not a regular file or folder: " + path.string();
            return false;
        }
        found.push_back(std::move(entry));
    }
    if (ec) {
        error = "cannot list " + folder.string() + ": " + ec.message();
        return false;
    }
    // Parents sort before their children, for example "a" before "a\\b", and the order is the same
    // on every run.
    std::sort(found.begin(), found.end(), NameLess);
    // The caller's vector is assigned only on success, so every failure above leaves it as it was.
    entries = std::move(found);
    return true;
}
