#include "launcher/install/guest_uninstall.h"

#include <filesystem>
#include <vector>

#include "common/install_folder_check.h"
#include "common/shortcuts.h"
#include "launcher/core/run_mode.h"
#include "launcher/update/installed_lists.h"
#include "launcher/update/launcher_own_files.h"
#include "platform/files/file.h"
#include "platform/files/folder_listing.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// Deeper trees than this stay rather than risking the stack.
constexpr int kMaxDepth = 128;

bool IsPlainFile(const std::string& folder, const std::string& name) {
    std::vector<plat::FolderEntry> entries;
    if (!plat::ListFolder(folder, false, entries))
        return false;
    for (const plat::FolderEntry& entry : entries)
        if (entry.name == name)
            return entry.kind == plat::FolderEntryKind::File;
    return false;
}

class TreeRemover {
public:
    explicit TreeRemover(const GuestUninstallHooks& hooks) : hooks_(hooks) {}

    int Count(const plat::FolderHandle& folder, int depth) const {
        std::vector<plat::FolderEntry> entries;
        if (depth > kMaxDepth || !folder.List(entries))
            return 0;
        int count = 0;
        for (const plat::FolderEntry& entry : entries) {
            plat::FolderHandle child;
            if (entry.kind == plat::FolderEntryKind::Folder && folder.OpenChild(entry.name, child))
                count += Count(child, depth + 1);
            else
                ++count;
        }
        return count;
    }

    void SetTotal(int total) { total_ = total; }

    // true when everything below the folder went.
    bool Remove(const plat::FolderHandle& folder, int depth) {
        std::vector<plat::FolderEntry> entries;
        if (depth > kMaxDepth || !folder.List(entries))
            return false;
        bool ok = true;
        for (const plat::FolderEntry& entry : entries) {
            if (Cancelled())
                return false;
            if (entry.kind == plat::FolderEntryKind::Folder) {
                plat::FolderHandle child;
                // Another installation made inside this one is not this one's to remove: it
                // stays, and so does this folder.
                ok = folder.OpenChild(entry.name, child) &&
                     !child.HoldsFile(kInstalledLauncherName) && Remove(child, depth + 1) &&
                     folder.RemoveEmptyFolder(entry.name) && ok;
                continue;
            }
            // A link goes as a name; what it points to is never touched.
            ok = folder.RemoveFile(entry.name) && ok;
            Step();
        }
        return ok;
    }

    bool Cancelled() const { return hooks_.cancel && hooks_.cancel->load(); }

private:
    void Step() {
        ++done_;
        const int percent = total_ > 0 ? done_ * 100 / total_ : 100;
        if (percent != lastPercent_ && percent < 100 && hooks_.progress) {
            lastPercent_ = percent;
            hooks_.progress(percent);
        }
    }

    const GuestUninstallHooks& hooks_;
    int total_ = 0;
    int done_ = 0;
    int lastPercent_ = 0;
};

}  // namespace

std::wstring GuestLinkSuffix(const std::wstring& linkName) {
    size_t blank = linkName.rfind(L' ');
    if (blank == std::wstring::npos)
        return {};
    if (linkName.ends_with(L')') && blank > 0) {
        const size_t before = linkName.rfind(L' ', blank - 1);
        if (before != std::wstring::npos)
            blank = before;
    }
    return linkName.substr(blank);
}

bool MayRemoveGuestInstallation(const std::string& folder, const std::string& launcherName,
                                std::string& why) {
    std::string where;
    const InstallFolderProblem problem =
        CheckInstallFolder(folder, MachineInstallFolderLimits({}), &where);
    if (problem != InstallFolderProblem::None) {
        why = DescribeInstallFolderProblem(problem, where.empty() ? folder : where);
        return false;
    }
    for (const std::string& name : {launcherName, std::string(kGuestMarkerName)}) {
        if (!IsPlainFile(folder, name)) {
            why = "\"" + folder + "\" holds no guest installation of ours (no " + name + ")";
            return false;
        }
    }
    return true;
}

bool RemoveGuestInstallation(const GuestUninstallParams& params, const GuestUninstallHooks& hooks) {
    auto log = [&](const std::string& line) {
        if (hooks.log)
            hooks.log(line);
    };
    const std::string folder = plat::ToUtf8(params.installFolder);
    std::string why;
    if (!MayRemoveGuestInstallation(folder, plat::ToUtf8(params.launcherName), why)) {
        log("Uninstall refused: " + why);
        return false;
    }
    // The list goes with the files, so it is read first.
    const std::vector<AppListRecord> apps = LoadAppList(folder);

    plat::FolderHandle root;
    if (!root.Open(folder)) {
        log("Uninstall: cannot open \"" + folder + "\"");
        return false;
    }
    TreeRemover remover(hooks);
    if (hooks.progress)
        hooks.progress(0);
    remover.SetTotal(remover.Count(root, 0));
    bool ok = remover.Remove(root, 0);
    if (remover.Cancelled())
        return false;

    const std::wstring linkName = fs::path(plat::ToUtf8(params.linkPath)).stem().wstring();
    const std::wstring suffix = GuestLinkSuffix(linkName);
    const std::wstring launcher = ProgramInFolder(params.installFolder, params.launcherName);
    if (!linkName.empty())
        DeleteAllShortcuts(launcher, linkName, params.fullName);
    for (const AppListRecord& app : apps) {
        const std::wstring target = ProgramInFolder(params.installFolder, app.path);
        if (app.name.empty() || target.empty())
            continue;
        const std::wstring name = app.name + suffix;
        DeleteShortcut(target, name, SpecialFolder::Desktop, L"");
        DeleteShortcut(target, name, SpecialFolder::StartMenu, L"");
        DeleteShortcut(target, name, SpecialFolder::Programs, params.fullName);
    }

    plat::FolderHandle parent;
    const fs::path native(folder);
    ok = ok && parent.Open(native.parent_path().string()) &&
         parent.RemoveEmptyFolder(native.filename().string());
    if (!ok)
        log("Uninstall: some files of \"" + folder + "\" could not be removed");
    if (hooks.progress)
        hooks.progress(100);
    return ok;
}
