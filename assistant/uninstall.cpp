#include "assistant/uninstall.h"

#include <filesystem>

#include "assistant/folder_tree.h"
#include "assistant/kill_process.h"
#include "assistant/uninstall_entry.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "common/shortcuts.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Every link the installation made for all users, to be deleted: its applications' and the
// launcher's.
std::vector<AssistantIconEntry> LinksToDelete(const AssistantMessage& message) {
    std::vector<AssistantIconEntry> entries = message.icons;
    entries.push_back(
        AssistantIconEntry{message.record.iconName, message.record.launcherName, false});
    for (AssistantIconEntry& entry : entries)
        entry.add = false;
    return entries;
}

// The user's desktop link that the launcher made for this installation. Root deletes it only when
// it is a plain file that still records the installation's launcher.
void DeleteDesktopLink(const std::wstring& link, const AssistantRecord& record) {
    if (link.size() <= 3)
        return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(link, ec)) ||
        ReadShortcutTarget(link) != LauncherPath(record)) {
        AssistantLog("Uninstall: the desktop link stays: " + plat::ToUtf8(link));
        return;
    }
    plat::RemoveFileName(plat::ToUtf8(link));
}

}  // namespace

bool Uninstall(AssistantContext& context) {
    const AssistantRecord& record = context.message.record;
    const std::string folder = plat::ToUtf8(record.installFolder);
    InstallDirList list;
    list.Open(plat::RegRoot::LocalMachine, record.regPath);
    const int slot = list.Find(record.installFolder);
    if (slot < 0) {
        AssistantLog("Uninstall: " + folder + " is not a registered installation");
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    std::string parentPath, name;
    plat::FolderHandle parent, installation;
    if (!SplitParent(folder, parentPath, name) || !parent.OpenWithoutLinks(parentPath) ||
        !parent.OpenChild(name, installation) ||
        !installation.HoldsFile(plat::ToUtf8(record.launcherName))) {
        AssistantLog("Uninstall: " + folder + " does not hold the launcher");
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    // Only once the folder is known to be an installation of ours may its client be ended.
    if (!KillProcessesOf(plat::ToUtf8(record.temp))) {
        context.SetLastError(kResultCntKillProcess);
        return false;
    }
    context.progress.Report(0, true);
    const std::wstring desktopLink = DesktopLinkOfUninstallString(
        plat::RegGetString(plat::RegRoot::LocalMachine, UninstallKeyPath(record.fullName, slot),
                           L"UninstallString")
            .value_or(L""));

    // Root deletes regardless of the files' rights, so no rights pass runs first: one step per
    // file.
    context.tree.Reset(CountTree(installation, context.cancel));
    const std::string launcherName = plat::ToUtf8(record.launcherName);
    const bool emptied = DeleteTree(installation, launcherName, context.cancel, context.tree);
    if (context.Cancelled())
        return true;
    // The launcher goes last, so that an interrupted uninstall leaves a launcher that can retry.
    const bool launcherGone = installation.RemoveFile(launcherName);
    if (emptied && launcherGone && !parent.RemoveEmptyFolder(name))
        AssistantLog("Uninstall: the folder itself stays: " + folder);

    bool success = true;
    context.applyAllUsersIconEntries(record, LinksToDelete(context.message), slot);
    DeleteDesktopLink(desktopLink, record);
    if (!list.Remove(record.installFolder)) {
        context.SetLastError(kResultCntDelInstDirFromReg);
        success = false;
    }
    context.progress.Report(99, false);
    if (success)
        plat::RegDeleteKey(plat::RegRoot::LocalMachine, UninstallKeyPath(record.fullName, slot));
    context.progress.Report(100, true);
    return success;
}
