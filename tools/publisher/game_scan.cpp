#include "tools/publisher/game_scan.h"

#include <algorithm>
#include <map>
#include <set>

#include "launcher/update/launcher_own_files.h"
#include "tools/publisher/game_names.h"

namespace fs = std::filesystem;

namespace {

void ScanFolder(const fs::path& folder, const std::string& relative,
                std::vector<GameEntry>& entries, std::vector<std::string>& problems) {
    std::error_code ec;
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(*it);
    if (ec) {
        problems.push_back(folder.string() + ": cannot list the folder: " + ec.message());
        return;
    }
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().string() < b.path().filename().string();
              });
    if (children.empty() && !relative.empty()) {
        entries.push_back(GameEntry{relative, true, 0, 0});
        return;
    }

    std::map<std::string, std::string> byKey;  // case-folded name -> name
    for (const fs::directory_entry& child : children) {
        const std::string name = child.path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        const std::string shown = child.path().string();
        if (const std::string problem = NameProblem(name); !problem.empty()) {
            problems.push_back(shown + ": the name " + problem);
            continue;
        }
        // The installed launcher never writes these (nor deletes them): a game file of such a
        // name would never arrive, or would replace the launcher or its state.
        static const std::set<std::string> kOwnNames = LauncherOwnNames(kInstalledLauncherName);
        if (relative.empty() && IsLauncherOwnPath(name, kOwnNames)) {
            problems.push_back(shown + ": \"" + name +
                               "\" is the launcher's own name in the install folder; the launcher "
                               "never installs it (rename or move it)");
            continue;
        }
        auto [clash, fresh] = byKey.emplace(CaseFoldKey(name), name);
        if (!fresh) {
            problems.push_back(shown + ": the name differs only in letter case from \"" +
                               clash->second +
                               "\" in the same folder; the launcher would "
                               "install both as one file");
            continue;
        }
        const fs::file_status status = child.symlink_status(ec);
        if (ec) {
            problems.push_back(shown + ": cannot read its type: " + ec.message());
            continue;
        }
        if (fs::is_symlink(status)) {
            problems.push_back(shown +
                               ": is a symbolic link; packages carry regular files "
                               "only (copy the file it points to)");
        } else if (fs::is_directory(status)) {
            ScanFolder(child.path(), path, entries, problems);
        } else if (fs::is_regular_file(status)) {
            const uintmax_t size = child.file_size(ec);
            if (ec)
                problems.push_back(shown + ": cannot read its size: " + ec.message());
            else
                entries.push_back(GameEntry{path, false, size, 0,
                                            static_cast<uint32_t>(status.permissions()) & 0777});
        } else {
            problems.push_back(shown + ": is not a regular file (a device, pipe or socket)");
        }
    }
}

}  // namespace

void ScanGameFolder(const fs::path& root, std::vector<GameEntry>& entries,
                    std::vector<std::string>& problems) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root, ec);
    if (ec || !fs::is_directory(status)) {
        problems.push_back(
            root.string() + ": not a folder" +
            (fs::is_symlink(status) ? " (a symbolic link; name the folder itself)" : ""));
        return;
    }
    ScanFolder(root, std::string(), entries, problems);
}

std::string TopLevelFolder(const GameEntry& entry) {
    const size_t slash = entry.path.find('/');
    if (slash != std::string::npos)
        return entry.path.substr(0, slash);
    return entry.isFolder ? entry.path : std::string();
}

std::string BackslashPath(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}
