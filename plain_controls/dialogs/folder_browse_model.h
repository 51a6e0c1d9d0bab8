#pragma once
// Browsing folders to choose one: the folder shown, its subfolders sorted for people, and the
// moves a person makes (up, into a subfolder, to a typed path, a new folder). Paths are absolute
// and lexically normal; links are entered, not resolved, so the path reads as the user walked it.
// Whoever uses the chosen folder checks it again: it may change once shown.
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

enum class FolderBrowseStatus {
    kOk,
    kNotFound,    // nothing of that name, or an empty path
    kNotFolder,   // the name exists but is not a folder
    kUnreadable,  // the name cannot be examined
    kBadName,     // a new folder's name is not one plain name
    kExists,      // a new folder's name is taken (a link at it counts)
    kFailed,      // the system refused to create the folder
};

struct FolderBrowseResult {
    FolderBrowseStatus status = FolderBrowseStatus::kOk;
    std::string message;  // for the user; empty on success
    bool Ok() const { return status == FolderBrowseStatus::kOk; }
};

struct FolderBrowseEntry {
    std::string name;  // UTF-8 bytes as stored
    bool isLink = false;
};

class CFolderBrowseModel {
public:
    // Policy caps: more subfolders than a person can look through, far below what costs time or
    // memory. A folder beyond them shows its first ones and says so.
    static constexpr size_t kMaxEntries = 5000;
    static constexpr size_t kMaxNamesLooked = 200000;
    // The longest single name the file systems here store.
    static constexpr size_t kMaxNameBytes = 255;

    struct Options {
        std::string home;  // where "~" leads; empty when unknown
        bool showHidden = false;
        size_t maxEntries = kMaxEntries;
        size_t maxNamesLooked = kMaxNamesLooked;
    };

    explicit CFolderBrowseModel(Options options);

    // Shows `start` when it is a folder, else its nearest existing parent; an empty or relative
    // start shows the home folder (or "/" without one).
    void Start(const std::string& start);

    const std::string& Current() const { return current_; }
    const std::vector<FolderBrowseEntry>& Entries() const { return entries_; }
    // The path of entry `index` of the current folder.
    std::string PathOf(size_t index) const;
    // The index of an entry by its exact name; -1 when absent.
    int IndexOf(const std::string& name) const;
    // Not every subfolder is listed (the caps above).
    bool Truncated() const { return truncated_; }
    // What to tell about the list: why it is empty when the folder cannot be read, or that it
    // is cut short; empty when it is complete.
    const std::string& ListingNote() const { return note_; }

    bool ShowsHidden() const { return options_.showHidden; }
    void SetShowHidden(bool show);
    // Reads the current folder again.
    void Refresh();

    // To the parent folder; false (nothing changes) at "/".
    bool Up();
    // Into entry `index`; a folder that vanished meanwhile is an error and the list is re-read.
    FolderBrowseResult Open(size_t index);
    // To a typed path: absolute, "~" or "~/..." below home, otherwise relative to the current
    // folder; "." and ".." are resolved on the text. Nothing changes on an error.
    FolderBrowseResult GoTo(const std::string& typed);
    // The absolute normal path a typed text names (as GoTo reads it); empty for an empty text or
    // "~" without a home folder.
    std::string Resolve(const std::string& typed) const;
    // Creates a subfolder of the current folder (mode 0755 before the umask) and re-reads the
    // list. Never follows a link at the name.
    FolderBrowseResult NewFolder(const std::string& name);

private:
    void List();

    Options options_;
    std::string current_ = "/";
    std::vector<FolderBrowseEntry> entries_;
    bool truncated_ = false;
    std::string note_;
};

// An absolute path with "." and ".." names and doubled slashes resolved on the text ("/.." is
// "/"); no trailing slash except for "/" itself. Empty for a path that is not absolute.
std::string NormalPathLexically(const std::string& path);
// The order people expect in a list of names: letters without regard to case, runs of digits by
// their value ("file2" before "file10"); names equal that way by their bytes.
bool NaturalLess(const std::string& a, const std::string& b);
// Whether an absolute path leads to a folder now (links followed), with why not in the user's
// words.
FolderBrowseResult CheckFolderExists(const std::string& path);
// Whether `name` may name a new folder: one name, not "." or "..", at most kMaxNameBytes.
FolderBrowseResult CheckNewFolderName(const std::string& name);

}  // namespace plat
