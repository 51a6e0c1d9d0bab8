/*
 * Holds the state of a folder picker: a current absolute path and a sorted list of its subfolders,
 * plus a note when listing failed or was cut short. The methods that move or change current_ then
 * call List, which rebuilds entries_, truncated_ and note_, so indexes taken before such a call
 * are stale after it. Paths are normalized by text alone and checked with CheckFolderExists;
 * failures come back as a FolderBrowseResult with a status and a message for the user. Names sort
 * case-folded, with digit runs compared by value and exact bytes breaking ties.
 */
#include "plain_controls/dialogs/folder_browse_model.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/files/path_names.h"
#include "platform/files/subfolder_listing.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"
#include "platform/text/text_case.h"

namespace plat {

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Compares lower-cased texts with digit runs by value: -1, 0 or 1.
int CompareNatural(std::wstring_view a, std::wstring_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // "file9" against "file10": the digit runs have lengths 1 and 2, so the result is -1.
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            // Leading zeros do not change the value; a longer remaining run is the larger number.
            size_t startA = i, startB = j;
            // Keeps at least one digit, so "000" compares as "0", and "a007" equals "a7" here.
            while (startA + 1 < endA && a[startA] == L'0')
                ++startA;
            while (startB + 1 < endB && b[startB] == L'0')
                ++startB;
            const size_t lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            if (const int c = a.substr(startA, lengthA).compare(b.substr(startB, lengthB)); c != 0)
                return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other, the shorter sorts first.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

std::wstring SortKey(const std::string& name) {
    return ToLowerText(FromUtf8(name));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Joining at the root avoids "//name".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/usr/lib" gives "/usr", "/usr" gives "/", and a path with no slash gives "/".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

FolderBrowseResult Failure(FolderBrowseStatus status, std::string message) {
    return {status, std::move(message)};
}

}  // namespace

// A default result means success; ENOENT and ENOTDIR get their own statuses, and any other error
// is reported as unreadable.
FolderBrowseResult CheckFolderExists(const std::string& path) {
    int error = 0;
    if (IsFolderPath(path, &error))
        return {};
    if (error == ENOENT)
        return Failure(FolderBrowseStatus::kNotFound, "No such folder: " + path);
    if (error == ENOTDIR)
        return Failure(FolderBrowseStatus::kNotFolder, "Not a folder: " + path);
    return Failure(FolderBrowseStatus::kUnreadable,
                   "Cannot open " + path + ": " + SystemErrorText(error));
}

std::string NormalPathLexically(const std::string& path) {
    // An empty or relative input returns empty, which callers treat as no path.
    if (path.empty() || path[0] != '/')
        return {};
    std::vector<std::string> kept;
    for (std::string& name : PathNames(path)) {
        if (name == ".")
            continue;
        // ".." at the root is dropped: the names a, .., .., b give "/b". Links are not resolved.
        if (name == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(name));
    }
    std::string normal;
    for (const std::string& name : kept)
        normal += "/" + name;
    return normal.empty() ? "/" : normal;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    const int c = CompareNatural(SortKey(a), SortKey(b));
    // Names equal after case-folding and zero-stripping fall back to byte order, so distinct names
    // never compare equal.
    return c != 0 ? c < 0 : a < b;
}

FolderBrowseResult CheckNewFolderName(const std::string& name) {
    if (name.empty())
        return Failure(FolderBrowseStatus::kBadName, "Type a name for the new folder.");
    if (name == "." || name == "..")
        return Failure(FolderBrowseStatus::kBadName, "\"" + name + "\" cannot name a folder.");
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return Failure(FolderBrowseStatus::kBadName,
                       "A folder name cannot contain \"/\"; create one folder at a time.");
    // The size counts UTF-8 bytes, not characters.
    if (name.size() > CFolderBrowseModel::kMaxNameBytes)
        return Failure(FolderBrowseStatus::kBadName, "The folder name is too long.");
    return {};
}

CFolderBrowseModel::CFolderBrowseModel(Options options) : options_(std::move(options)) {}

void CFolderBrowseModel::Start(const std::string& start) {
    std::string candidate = NormalPathLexically(start);
    if (candidate.empty()) {
        const std::string home = NormalPathLexically(options_.home);
        // An unusable start falls back to home if it is a folder, or else to "/".
        candidate = !home.empty() && IsFolderPath(home) ? home : "/";
    }
    // Climbs to the nearest existing ancestor; "/" always ends the loop.
    while (candidate != "/" && !IsFolderPath(candidate))
        candidate = ParentOf(candidate);
    current_ = candidate;
    List();
}

std::string CFolderBrowseModel::PathOf(size_t index) const {
    // An index past the end returns the current folder itself.
    return index < entries_.size() ? JoinPath(current_, entries_[index].name) : current_;
}

int CFolderBrowseModel::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name)
            return int(i);
    // -1 when no entry has that exact name.
    return -1;
}

void CFolderBrowseModel::SetShowHidden(bool show) {
    options_.showHidden = show;
    List();
}

void CFolderBrowseModel::Refresh() {
    List();
}

bool CFolderBrowseModel::Up() {
    if (current_ == "/")
        return false;
    current_ = ParentOf(current_);
    List();
    return true;
}

FolderBrowseResult CFolderBrowseModel::Open(size_t index) {
    if (index >= entries_.size())
        return Failure(FolderBrowseStatus::kNotFound, "No folder is selected.");
    const std::string path = PathOf(index);
    if (FolderBrowseResult check = CheckFolderExists(path); !check.Ok()) {
        // Re-lists on failure, so a folder that vanished drops out of the list.
        List();
        return check;
    }
    current_ = path;
    List();
    return {};
}

std::string CFolderBrowseModel::Resolve(const std::string& typed) const {
    if (typed.empty())
        return {};
    if (typed == "~" || typed.starts_with("~/")) {
        const std::string home = NormalPathLexically(options_.home);
        // "~/x" becomes home followed by "/x", and "~" alone becomes home; an unknown home gives
        // empty.
        return home.empty() ? std::string() : NormalPathLexically(home + typed.substr(1));
    }
    if (typed[0] == '/')
        return NormalPathLexically(typed);
    // A relative path is taken from current_, so "../a" goes to a sibling folder.
    return NormalPathLexically(JoinPath(current_, typed));
}

FolderBrowseResult CFolderBrowseModel::GoTo(const std::string& typed) {
    const std::string path = Resolve(typed);
    // Resolve returns empty for non-empty input only when the home folder is unknown.
    if (path.empty())
        return Failure(FolderBrowseStatus::kNotFound, typed.empty()
                                                          ? "Type the path of a folder."
                                                          : "The home folder is unknown.");
    if (FolderBrowseResult check = CheckFolderExists(path); !check.Ok())
        return check;
    current_ = path;
    List();
    return {};
}

FolderBrowseResult CFolderBrowseModel::NewFolder(const std::string& name) {
    if (FolderBrowseResult check = CheckNewFolderName(name); !check.Ok())
        return check;
    // The new folder gets mode 0755; EEXIST has its own status.
    const int error = CreateFolderNoFollow(JoinPath(current_, name), 0755);
    if (error == EEXIST)
        return Failure(FolderBrowseStatus::kExists, "\"" + name + "\" already exists here.");
    if (error != 0)
        return Failure(FolderBrowseStatus::kFailed,
                       "Cannot create \"" + name + "\": " + SystemErrorText(error));
    List();
    return {};
}

void CFolderBrowseModel::List() {
    const bool showHidden = options_.showHidden;
    SubfolderListing listing =
        ListSubfolders(current_, {options_.maxEntries, options_.maxNamesLooked},
                       [showHidden](std::string_view name) {
                           // Names starting with '.' are hidden unless showHidden is set.
                           return showHidden || name.empty() || name[0] != '.';
                       });
    // Keys once per name: a sort compares each name many times.
    std::vector<std::pair<std::wstring, Subfolder>> keyed;
    keyed.reserve(listing.folders.size());
    for (Subfolder& folder : listing.folders)
        keyed.emplace_back(SortKey(folder.name), std::move(folder));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int c = CompareNatural(a.first, b.first);
        return c != 0 ? c < 0 : a.second.name < b.second.name;
    });
    entries_.clear();
    entries_.reserve(keyed.size());
    for (auto& item : keyed)
        entries_.push_back({std::move(item.second.name), item.second.isLink});
    truncated_ = listing.truncated;
    // A read error takes precedence over truncation in the note.
    if (listing.systemError != 0)
        note_ = "Cannot read this folder: " + SystemErrorText(listing.systemError);
    else if (truncated_)
        note_ = "Only the first " + std::to_string(entries_.size()) +
                " folders are shown; type a path to open another.";
    else
        note_.clear();
}

}  // namespace plat
