#include "assistant/uninstall.h"

#include "assistant/elevated_update_setup.h"
#include "assistant/folder_tree.h"
#include "assistant/kill_process.h"
#include "assistant/uninstall_entry.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace {

// The request as root recorded it: the folder, launcher and names it registered, whatever the
// launcher sent now.
AssistantRecord RecordedRequest(const AssistantRecord& request, const InstallationRecord& own) {
    AssistantRecord recorded = request;
    recorded.installFolder = own.folder;
    recorded.launcherName = own.launcherName;
    recorded.fullName = own.fullName;
    recorded.iconName = own.iconName;
    // Every place a link may have been made in, whatever today's choices are.
    recorded.iconStartMenu = true;
    recorded.iconPrograms = true;
    return recorded;
}

// Every link the installation made for all users, to be deleted: its applications' and the
// launcher's. A link is deleted only when it still starts a program of the installation.
std::vector<AssistantIconEntry> LinksToDelete(const AssistantMessage& message,
                                              const AssistantRecord& recorded) {
    std::vector<AssistantIconEntry> entries = message.icons;
    entries.push_back(AssistantIconEntry{recorded.iconName, recorded.launcherName, false});
    for (AssistantIconEntry& entry : entries)
        entry.add = false;
    return entries;
}

// Removes what registers the installation once its folder is gone: its links for all users, its
// slot, the record and the uninstall entry. The user's own desktop link is the launcher's to
// delete, as that user: root never deletes in a folder the user controls.
bool Unregister(AssistantContext& context, const InstallationRecord& own) {
    const std::wstring& regPath = context.message.record.regPath;
    RemoveUpdatePolicy(plat::ToUtf8(own.folder) + "/" + plat::ToUtf8(own.launcherName));
    RemoveRecordedLinks(context, own);
    // The slot goes after the entry: while it is there, an uninstall that stops here is run again
    // and finds its registration. The record is only read through the slot.
    const std::wstring entry = UninstallKeyPath(own.fullName, own.slot);
    if (UninstallEntryIsFreeFor(entry, own.folder))
        plat::RegDeleteKey(plat::RegRoot::LocalMachine, entry);
    InstallDirList list;
    if (!list.Open(plat::RegRoot::LocalMachine, regPath) || !list.Remove(own.folder)) {
        context.SetLastError(kResultCntDelInstDirFromReg);
        return false;
    }
    context.progress.Report(99, false);
    DeleteInstallationRecord(regPath, own.slot);
    context.progress.Report(100, true);
    return true;
}

}  // namespace

void RemoveRecordedLinks(AssistantContext& context, const InstallationRecord& own) {
    const AssistantRecord recorded = RecordedRequest(context.message.record, own);
    context.applyAllUsersIconEntries(recorded, LinksToDelete(context.message, recorded), own.slot);
}

bool Uninstall(AssistantContext& context) {
    std::string why;
    bool gone = false;
    std::optional<OpenedInstallation> installation =
        OpenRecordedInstallation(context.message.record, context.user, &why, &gone);
    if (!installation && gone) {
        // An uninstall that stopped after the folder went: only the registration is left.
        AssistantLog("Uninstall: " + why + "; its registration goes");
        if (std::optional<InstallationRecord> own =
                RecordedInstallationOf(context.message.record, context.user, &why))
            return Unregister(context, *own);
    }
    if (!installation) {
        AssistantLog("Uninstall: " + why);
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    const InstallationRecord& own = installation->record;
    const std::string folder = plat::ToUtf8(own.folder);
    // Only once the folder is known to be an installation of ours may its client be ended.
    if (!KillProcessesOf(plat::ToUtf8(context.message.record.temp), context.user)) {
        context.SetLastError(kResultCntKillProcess);
        return false;
    }
    context.progress.Report(0, true);

    // Root deletes regardless of the files' rights, so no rights pass runs first: one step per
    // file. The launcher stays until everything else is gone, so that an uninstall that stops
    // half-way (killed, cancelled, a file that cannot go) can always be run again.
    const std::string launcherName = plat::ToUtf8(own.launcherName);
    // Users stop updating it through root before anything of it goes.
    RemoveUpdatePolicy(folder + "/" + launcherName);
    context.tree.Reset(CountTree(installation->folder, context.cancel));
    const bool emptied =
        DeleteTree(installation->folder, launcherName, context.cancel, context.tree);
    if (context.Cancelled()) {
        // Not done, so not reported as done; the launcher that asked to stop is closing anyway.
        AssistantLog("Uninstall: cancelled; the installation stays registered");
        context.SetLastError(kResultCntDelInstDirFromReg);
        return false;
    }
    if (!emptied) {
        AssistantLog("Uninstall: files stay in " + folder + "; the installation stays registered");
        context.SetLastError(kResultCntDelInstDirFromReg);
        return false;
    }
    if (!installation->folder.RemoveFile(launcherName) ||
        !installation->parent.RemoveEmptyFolder(installation->name)) {
        AssistantLog("Uninstall: the folder itself stays: " + folder);
        context.SetLastError(kResultCntDelInstDirFromReg);
        return false;
    }

    return Unregister(context, own);
}
