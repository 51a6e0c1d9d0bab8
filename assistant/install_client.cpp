#include "assistant/install_client.h"

#include <vector>

#include "assistant/folder_tree.h"
#include "assistant/installation_record.h"
#include "assistant/set_rights.h"
#include "assistant/uninstall_entry.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Files of an earlier per-user install or package choice that a machine-wide install replaces.
const char* const kFilesReplacedByInstall[] = {"guest.dat", "addpkg.dat", "applist.dat"};

bool IsEmptyFolder(const plat::FolderHandle& folder) {
    std::vector<plat::FolderEntry> entries;
    return folder.List(entries) && entries.empty();
}

// The folder an installation goes into, held open: an installation this assistant registered, or
// an empty folder (made here when missing). A folder that holds anything else is refused: the
// rights step hands everything in it to the user and the group, and an uninstall would delete it.
bool OpenTarget(const AssistantRecord& record, plat::FolderHandle& folder,
                std::optional<InstallationRecord>& registered) {
    const std::string path = plat::ToUtf8(record.installFolder);
    std::string why;
    if (std::optional<OpenedInstallation> ours = OpenRecordedInstallation(record, &why)) {
        registered = ours->record;
        folder = std::move(ours->folder);
        return true;
    }
    if (!folder.OpenWithoutLinks(path) &&
        (!CreateFolderPath(path) || !folder.OpenWithoutLinks(path))) {
        AssistantLog("InstallClient: " + path + " cannot be made without links");
        return false;
    }
    if (!IsEmptyFolder(folder)) {
        AssistantLog("InstallClient: " + path + " holds files but no installation of ours");
        return false;
    }
    return true;
}

// A slot claimed for a new installation is given back when its registration does not complete.
struct SlotClaim {
    InstallDirList& list;
    const std::wstring& folder;
    bool fresh;
    bool kept = false;
    ~SlotClaim() {
        if (fresh && !kept)
            list.Remove(folder);
    }
};

// Writes down what later commands may act on: this folder as it is on disk, for this slot.
bool RecordInstallation(const AssistantRecord& request, const plat::FolderHandle& folder, int slot,
                        uint32_t owner) {
    plat::FileIdentity identity;
    if (!folder.Identity(identity))
        return false;
    InstallationRecord record;
    record.slot = slot;
    record.folder = request.installFolder;
    record.launcherName = request.launcherName;
    record.fullName = request.fullName;
    record.iconName = request.iconName.empty() ? request.fullName : request.iconName;
    record.owner = owner;
    record.device = identity.device;
    record.inode = identity.inode;
    return WriteInstallationRecord(request.regPath, record);
}

}  // namespace

bool InstallClient(AssistantContext& context, int index) {
    AssistantLog("InstallClient: index = " + std::to_string(index));
    const bool installing = index < 0;
    const AssistantRecord& record = context.message.record;
    plat::FolderHandle folder;
    std::optional<InstallationRecord> registered;
    if (!OpenTarget(record, folder, registered)) {
        context.SetLastError(kResultCntCreateDir);
        return false;
    }
    if (installing)
        context.progress.Report(10, false);

    // The list lives below "Install", which the rights step creates on a first install.
    plat::RegCreateKey(plat::RegRoot::LocalMachine, record.regPath + L"\\Install");
    InstallDirList list;
    list.Open(plat::RegRoot::LocalMachine, record.regPath);
    int slot = registered ? registered->slot : -1;
    if (slot < 0 && installing)
        slot = list.Claim(record.installFolder);
    if (slot < 0) {
        context.SetLastError(kResultTooManyInstallations);
        return false;
    }
    SlotClaim claim{list, record.installFolder, !registered};
    if (installing)
        context.progress.Report(15, false);
    if (record.fullName.empty()) {
        context.SetLastError(kResultEmptyFullNameEx);
        return false;
    }
    // A re-registration keeps the user the installation was made for.
    const uint32_t owner = registered ? registered->owner : context.user;
    if (!SetRights(context, folder, owner, record.regPath, false)) {
        context.SetLastError(kResultCntSetRights);
        return false;
    }
    if (installing) {
        context.progress.Report(70, false);
        for (const char* name : kFilesReplacedByInstall)
            folder.RemoveFile(name);
    }

    const std::wstring key = UninstallKeyPath(record.fullName, slot);
    if (!UninstallEntryIsFreeFor(key, record.installFolder)) {
        AssistantLog("InstallClient: the uninstall entry " + plat::ToUtf8(key) +
                     " belongs to another installation");
        context.SetLastError(kResultCntCreateUninstallRegPath);
        return false;
    }
    // An earlier registration's entry goes under the name it was made with.
    if (registered && registered->fullName != record.fullName) {
        const std::wstring earlier = UninstallKeyPath(registered->fullName, slot);
        if (UninstallEntryIsFreeFor(earlier, record.installFolder))
            plat::RegDeleteKey(plat::RegRoot::LocalMachine, earlier);
    }
    plat::RegDeleteKey(plat::RegRoot::LocalMachine, key);
    if (!plat::RegCreateKey(plat::RegRoot::LocalMachine, key)) {
        context.SetLastError(kResultCntCreateUninstallRegPath);
        return false;
    }
    for (const auto& [name, text] : UninstallEntryValues(record, slot))
        plat::RegSetString(plat::RegRoot::LocalMachine, key, name, text);

    if (!RecordInstallation(record, folder, slot, owner)) {
        context.SetLastError(kResultCntPutInstDirToReg);
        return false;
    }
    claim.kept = true;
    if (installing)
        context.progress.Report(80, false);
    context.applyAllUsersIconEntries(record, context.message.icons, slot);
    if (installing)
        context.progress.Report(95, false);
    return true;
}
