/*
 * Removes from an install folder every regular file that the manifest's lists and ignore sets do
 * not keep, then every folder that ends up empty. It walks the tree through open folder handles,
 * so each name is acted on inside the folder already opened. MayCleanInstallFolder decides whether
 * a folder may be cleaned at all; CleanInstallFolder does not call it, so the caller must. The
 * walk lower-cases each name to build a "\"-separated relative path matching the manifest's, while
 * every disk operation uses the name as spelled on disk. Links, special files, log files, names
 * without a dot and nested installations are never removed.
 */
#include "launcher/update/install_cleanup.h"

#include <filesystem>
#include <thread>
#include <vector>

#include "common/path_name_checks.h"
#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_ignores.h"
#include "platform/files/file.h"
#include "platform/files/folder_listing.h"
#include "platform/files/folders.h"
#include "platform/files/resolved_path.h"
#include "platform/text/text.h"

namespace {

// Deeper trees than this are left as they are rather than risking the stack.
constexpr int kMaxDepth = 128;
// The interface stays responsive: the walk gives up the processor this often.
constexpr int kEntriesPerYield = 9;

// Gives the text after the last dot, or empty when there is none: "pack.tar.gz" gives "gz" and
// "readme" gives "".
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Holds references to the rules, the log callback and the outcome, so it must not outlive the call
// that builds it. The rules' files, exactIgnores and patternIgnores are dereferenced without a
// check and must be set; listedWhere and moreFiles may be null.
class Cleaner {
public:
    Cleaner(const CleanupRules& rules, const std::atomic<bool>* stop,
            const std::function<void(const std::string&)>& log, CleanupOutcome& outcome)
        : rules_(rules), stop_(stop), log_(log), outcome_(outcome) {}

    // `native` is the path shown in the log (the install folder plus disk names joined by "/").
    // `relative` is the lower-cased manifest-style path, empty for the install folder itself.
    // `depth` is the nesting of `folder`. A folder that cannot be listed is skipped whole.
    void Clean(const plat::FolderHandle& folder, const std::string& native,
               const std::string& relative, int depth) {
        std::vector<plat::FolderEntry> entries;
        if (!folder.List(entries)) {
            Log("Cleanup: cannot list \"" + native + "\"; left as it is");
            return;
        }
        for (const plat::FolderEntry& entry : entries) {
            if (Stopped())
                return;
            // entries_ counts across the whole walk, not per folder, so the yield comes every
            // ninth entry however the entries are spread among folders.
            if (++entries_ % kEntriesPerYield == 0)
                std::this_thread::yield();
            const std::string name = plat::AsciiLower(entry.name);
            const std::string path = relative.empty() ? name : relative + "\\" + name;
            // The launcher's own names are matched only in the install folder itself; a same-named
            // entry deeper down is treated like any other.
            if (relative.empty() && rules_.ownNames.contains(name))
                continue;
            switch (entry.kind) {
                case plat::FolderEntryKind::Folder:
                    // The disk spelling opens the child, while the lower-cased path is what the
                    // rules are checked against.
                    CleanFolder(folder, native + "/" + entry.name, entry.name, path, depth);
                    break;
                case plat::FolderEntryKind::File:
                    CleanFile(folder, native + "/" + entry.name, entry.name, path);
                    break;
                case plat::FolderEntryKind::Link:
                case plat::FolderEntryKind::Other:
                    // Neither followed nor removed: what a link points to is not ours to judge.
                    break;
            }
        }
    }

private:
    bool Stopped() const { return stop_ && stop_->load(); }

    void Log(const std::string& line) const {
        if (log_)
            log_(line);
    }

    void CleanFolder(const plat::FolderHandle& parent, const std::string& native,
                     const std::string& diskName, const std::string& path, int depth) {
        // A folder is ignored when exactIgnores holds its path with a trailing "\". Its whole
        // subtree is then left alone, and the folder itself is not removed even if it is empty.
        if (rules_.exactIgnores->contains(path + "\\"))
            return;
        // The install folder's own subfolders arrive here at depth 0, so a folder 129 levels down
        // is the first one left as it is, untouched and not removed.
        if (depth >= kMaxDepth) {
            Log("Cleanup: \"" + native + "\" is nested too deep; left as it is");
            return;
        }
        plat::FolderHandle child;
        // A child that cannot be opened is skipped without a log line.
        if (!parent.OpenChild(diskName, child))
            return;
        // Another installation made inside this one keeps its launcher, its state and its game.
        if (child.HoldsFile(kInstalledLauncherName)) {
            Log("Cleanup: \"" + native + "\" holds an installation of its own; left as it is");
            return;
        }
        // Content comes first, then the folder, so a folder that the walk emptied can go too.
        // After a stop nothing more is removed. Only a removal that RemoveEmptyFolder reports is
        // recorded, with a trailing "\" to mark it as a folder.
        Clean(child, native, path, depth + 1);
        if (Stopped())
            return;
        if (parent.RemoveEmptyFolder(diskName))
            outcome_.removed.push_back(path + "\\");
    }

    void CleanFile(const plat::FolderHandle& parent, const std::string& native,
                   const std::string& diskName, const std::string& path) {
        // At the top level rfind gives npos and npos + 1 wraps to 0, so "readme.txt" is taken
        // whole; "data\x.tmp" gives "x.tmp".
        const std::string name = path.substr(path.rfind('\\') + 1);
        const std::string extension = Extension(name);
        // Names are already lower-cased, so "Update.LOG" is kept as well, whether listed or not.
        if (extension == "log")
            return;
        // A listed file stays even when its content is outdated: the update replaces it whole
        // once its new content is written, so a failed or interrupted update (a full disk, a
        // lost server) leaves the previous installation as it was.
        if (Listed(path) || IsIgnoredPath(path, *rules_.exactIgnores, *rules_.patternIgnores) ||
            name.find('.') == std::string::npos)
            return;
        // A file that cannot be removed is neither recorded nor logged.
        if (parent.RemoveFile(diskName)) {
            outcome_.removed.push_back(path);
            Log("Cleanup: removed \"" + native + "\"");
        }
    }

    // A manifest file counts only if IndexOf finds it (an index at or past the end means absent)
    // and, when listedWhere is set, its mark is true. An index beyond a shorter listedWhere counts
    // as unmarked. A file of moreFiles counts regardless of the marks.
    bool Listed(const std::string& path) const {
        const size_t at = rules_.files->IndexOf(path);
        if (at < rules_.files->size() &&
            (!rules_.listedWhere || (at < rules_.listedWhere->size() && (*rules_.listedWhere)[at])))
            return true;
        return rules_.moreFiles && rules_.moreFiles->contains(path);
    }

    const CleanupRules& rules_;
    const std::atomic<bool>* stop_;
    const std::function<void(const std::string&)>& log_;
    CleanupOutcome& outcome_;
    int entries_ = 0;
};

}  // namespace

namespace {

// Normalises lexically and drops trailing separators, stopping at the root: "/opt/game/" and
// "/opt/game/sub/.." both give "/opt/game", while "/" stays "/".
std::filesystem::path NormalFolder(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    while (!normal.has_filename() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// True when `folder` is `limit` or holds it; both compared as resolved paths, so that a spelling
// through a link names the folder it leads to.
bool IsSameOrAbove(const std::string& folder, const std::filesystem::path& limit) {
    // A special folder that comes back empty never refuses anything.
    return !limit.empty() &&
           IsSameOrBelow(plat::ResolvedPath(NormalFolder(limit).string()), folder);
}

}  // namespace

bool MayCleanInstallFolder(const std::string& installFolder, const std::string& launcherFileName,
                           std::string& why) {
    const std::filesystem::path normal = NormalFolder(installFolder);
    const std::filesystem::path below = normal.relative_path();
    // At least two names below the root are required: "/opt" is refused and "/opt/game" passes. A
    // relative path is refused whatever its length.
    if (!normal.is_absolute() || std::distance(below.begin(), below.end()) < 2) {
        why = "\"" + installFolder + "\" is not a folder of its own";
        return false;
    }
    // Paths are compared after resolving, so a spelling of a user folder through a link is caught
    // too.
    const std::string resolved = plat::ResolvedPath(normal.string());
    // The user's files live in these: the home folder and the folders of user-dirs.dirs, and
    // every folder above them, are never an installation to clean.
    std::vector<std::filesystem::path> userFolders = plat::UserDirsFolders();
    userFolders.push_back(plat::GetSpecialFolder(plat::SpecialFolder::Profile));
    userFolders.push_back(plat::GetSpecialFolder(plat::SpecialFolder::Desktop));
    // The folder is refused when it is any of these or any folder above one of them, e.g. "/home"
    // above the home folder "/home/u".
    for (const std::filesystem::path& folder : userFolders) {
        if (IsSameOrAbove(resolved, folder)) {
            why = "\"" + installFolder + "\" is or holds the user's folder \"" + folder.string() +
                  "\"";
            return false;
        }
    }
    // These refuse only an exact match, so a folder inside the program files or application data
    // folder may still be cleaned.
    for (plat::SpecialFolder special :
         {plat::SpecialFolder::DesktopDirectory, plat::SpecialFolder::AppData,
          plat::SpecialFolder::LocalAppData, plat::SpecialFolder::CommonAppData,
          plat::SpecialFolder::ProgramFiles, plat::SpecialFolder::Temp}) {
        const std::filesystem::path path = plat::GetSpecialFolder(special);
        if (!path.empty() && plat::ResolvedPath(NormalFolder(path).string()) == resolved) {
            why = "\"" + installFolder + "\" is a system or user folder";
            return false;
        }
    }
    std::vector<plat::FolderEntry> entries;
    // The listing's result is not checked. The folder passes only when an entry of kind File
    // carries the launcher's name in any letter case, so a link by that name does not count.
    plat::ListFolder(normal.string(), true, entries);
    for (const plat::FolderEntry& entry : entries)
        if (entry.kind == plat::FolderEntryKind::File &&
            plat::EqualsNoCase(entry.name, launcherFileName))
            return true;
    why = "\"" + installFolder + "\" does not hold the launcher";
    return false;
}

CleanupOutcome CleanInstallFolder(const std::string& installFolder, const CleanupRules& rules,
                                  const std::atomic<bool>* stop,
                                  const std::function<void(const std::string&)>& log) {
    CleanupOutcome outcome;
    plat::FolderHandle root;
    // A folder that cannot be opened leaves ran false and removed empty.
    if (!root.Open(installFolder)) {
        if (log)
            log("Cleanup: cannot open \"" + installFolder + "\"");
        return outcome;
    }
    outcome.ran = true;
    // The empty relative path marks the install folder itself, where ownNames apply.
    Cleaner(rules, stop, log, outcome).Clean(root, installFolder, std::string(), 0);
    return outcome;
}
