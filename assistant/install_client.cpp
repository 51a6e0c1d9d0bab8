#include "assistant/install_client.h"

#include <vector>

#include "assistant/folder_tree.h"
#include "assistant/installation_of_ours.h"
#include "assistant/set_rights.h"
#include "assistant/uninstall_entry.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Files of an earlier per-user install or package choice that a machine-wide install replaces.
const char* const kFilesReplacedByInstall[] = {"guest.dat", "addpkg.dat", "applist.dat"};

int FirstFreeSlot(const InstallDirList& list) {
    for (int slot = 0; slot < InstallDirList::kSlotCount; ++slot) {
        if (InstallDirList::IsFreeSlot(list.Slot(slot)))
            return slot;
    }
    return -1;
}

// Puts the folder into the list when it is not there yet; false when it cannot be stored.
bool ListFolder(const AssistantRecord& record) {
    InstallDirList list;
    if (!list.Open(plat::RegRoot::LocalMachine, record.regPath) || !list.Load())
        return false;
    if (list.Find(record.installFolder) < 0) {
        const int slot = FirstFreeSlot(list);
        if (slot < 0)
            return false;
        list.SetSlot(slot, record.installFolder);
        if (!list.Save())
            return false;
    }
    return list.Find(record.installFolder) >= 0;
}

// An existing folder takes an installation only when it is empty or already ours (it holds the
// launcher, or it is listed): the rights step hands everything in it to the user and the group,
// which must never happen to another program's files or a user's private folder.
bool MayInstallInto(const plat::FolderHandle& folder, const AssistantRecord& record) {
    std::vector<plat::FolderEntry> entries;
    return folder.List(entries) && (entries.empty() || IsInstallationOfOurs(record));
}

}  // namespace

bool InstallClient(AssistantContext& context, int index) {
    AssistantLog("InstallClient: index = " + std::to_string(index));
    const bool installing = index < 0;
    const AssistantRecord& record = context.message.record;
    const std::string folder = plat::ToUtf8(record.installFolder);
    if (installing) {
        plat::FolderHandle existing;
        if (existing.OpenWithoutLinks(folder)) {
            if (!MayInstallInto(existing, record)) {
                AssistantLog("InstallClient: " + folder +
                             " holds files but no installation of ours");
                context.SetLastError(kResultCntCreateDir);
                return false;
            }
        } else if (!CreateFolderPath(folder)) {
            context.SetLastError(kResultCntCreateDir);
            return false;
        }
        context.progress.Report(10, false);
    }

    // The list lives below "Install", which the rights step creates on a first install.
    plat::RegCreateKey(plat::RegRoot::LocalMachine, record.regPath + L"\\Install");
    InstallDirList list;
    list.Open(plat::RegRoot::LocalMachine, record.regPath);
    int slot = list.Find(record.installFolder);
    if (slot < 0) {
        if (installing && list.Load())
            slot = FirstFreeSlot(list);
        if (slot < 0) {
            context.SetLastError(kResultTooManyInstallations);
            return false;
        }
    }
    if (installing)
        context.progress.Report(15, false);
    if (record.fullName.empty()) {
        context.SetLastError(kResultEmptyFullNameEx);
        return false;
    }
    if (!SetRights(context, folder, record.regPath, false)) {
        context.SetLastError(kResultCntSetRights);
        return false;
    }
    if (installing) {
        context.progress.Report(70, false);
        plat::FolderHandle handle;
        if (handle.OpenWithoutLinks(folder)) {
            for (const char* name : kFilesReplacedByInstall)
                handle.RemoveFile(name);
        }
    }

    const std::wstring key = UninstallKeyPath(record.fullName, slot);
    plat::RegDeleteKey(plat::RegRoot::LocalMachine, key);
    if (!plat::RegCreateKey(plat::RegRoot::LocalMachine, key)) {
        context.SetLastError(kResultCntCreateUninstallRegPath);
        return false;
    }
    for (const auto& [name, text] : UninstallEntryValues(record, slot))
        plat::RegSetString(plat::RegRoot::LocalMachine, key, name, text);
    const bool listed = ListFolder(record);
    if (!listed)
        context.SetLastError(kResultCntPutInstDirToReg);
    if (installing)
        context.progress.Report(80, false);
    context.applyAllUsersIconEntries(record, context.message.icons, slot);
    if (installing)
        context.progress.Report(95, false);
    return listed;
}
