#include "assistant/install_client.h"

#include <filesystem>
#include <vector>

#include "assistant/folder_tree.h"
#include "assistant/set_rights.h"
#include "assistant/uninstall_entry.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace {

// Files of an earlier per-user install or package choice that a machine-wide install replaces.
const char* const kFilesReplacedByInstall[] = {"guest.dat", "addpkg.dat", "applist.dat"};

bool IsEmptyFolder(const plat::FolderHandle& folder) {
    std::vector<plat::FolderEntry> entries;
    return folder.List(entries) && entries.empty();
}

// The folder an installation goes into, held open: an installation this assistant registered for
// this user, a folder made here, or an empty folder of the user who installs. Anything else is
// refused: the rights step hands the folder to the user and the group, and an uninstall deletes
// what it holds, so another program's files or an empty folder of root's or of another user (a
// service's plug-in folder, a mount point) must never become an installation.
// The deepest folder on `path` that exists (a link counts as existing: it is judged, never
// followed); "/" at worst.
std::string DeepestExistingFolder(const std::string& path) {
    std::filesystem::path at(path);
    std::error_code ec;
    while (at.has_relative_path() &&
           !std::filesystem::exists(std::filesystem::symlink_status(at, ec)))
        at = at.parent_path();
    return at.string();
}

bool OpenTarget(const AssistantRecord& record, uint32_t user, plat::FolderHandle& folder,
                std::optional<InstallationRecord>& registered) {
    const std::string path = plat::ToUtf8(record.installFolder);
    std::string why;
    bool gone = false;
    if (std::optional<OpenedInstallation> ours =
            OpenRecordedInstallation(record, user, &why, &gone)) {
        registered = ours->record;
        folder = std::move(ours->folder);
        return true;
    }
    std::string ignored;
    if (!gone && RecordedInstallationOf(record, 0, &ignored)) {
        AssistantLog("InstallClient: " + why);
        return false;
    }
    std::string parentPath, name;
    plat::FolderHandle parent;
    if (!SplitParent(path, parentPath, name)) {
        AssistantLog("InstallClient: " + path + " cannot be made without links");
        return false;
    }
    // Root makes no folder where others than root could change the way: the deepest folder that
    // exists is looked at before anything is made below it.
    const std::string existing = DeepestExistingFolder(parentPath);
    if (!plat::IsChangeableByRootAlone(existing, plat::RootAloneKind::Folder)) {
        AssistantLog("InstallClient: " + existing + " can be changed by others than root");
        return false;
    }
    if (!CreateFolderPath(parentPath) || !parent.OpenWithoutLinks(parentPath)) {
        AssistantLog("InstallClient: " + path + " cannot be made without links");
        return false;
    }
    // What root and every user run must be changeable by root alone, the way to it included.
    if (!plat::IsChangeableByRootAlone(parentPath, plat::RootAloneKind::Folder)) {
        AssistantLog("InstallClient: " + parentPath + " can be changed by others than root");
        return false;
    }
    if (parent.CreateFolder(name, 0755))
        return parent.OpenChild(name, folder);
    uint32_t owner = 0;
    if (plat::LastSystemError() != EEXIST || !parent.OpenChild(name, folder) ||
        !folder.OwnerId(&owner)) {
        AssistantLog("InstallClient: " + path + " cannot be made without links");
        return false;
    }
    if (owner != user) {
        AssistantLog("InstallClient: " + path + " belongs to user " + std::to_string(owner) +
                     ", not to the one who installs");
        return false;
    }
    if (!IsEmptyFolder(folder)) {
        AssistantLog("InstallClient: " + path + " holds files but no installation of ours");
        return false;
    }
    return true;
}

}  // namespace

void ForgetStaleRegistration(const std::wstring& regPath, int slot,
                             const std::wstring& installFolder) {
    const std::optional<InstallationRecord> stale = ReadInstallationRecord(regPath, slot);
    if (!stale || stale->folder == installFolder)
        return;
    const std::wstring entry = UninstallKeyPath(stale->fullName, slot);
    if (plat::RegKeyExists(plat::RegRoot::LocalMachine, entry) &&
        UninstallEntryIsFreeFor(entry, stale->folder)) {
        AssistantLog("InstallClient: the entry of the removed " + plat::ToUtf8(stale->folder) +
                     " goes");
        plat::RegDeleteKey(plat::RegRoot::LocalMachine, entry);
    }
    DeleteInstallationRecord(regPath, slot);
}

namespace {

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
std::optional<InstallationRecord> RecordInstallation(const AssistantRecord& request,
                                                     const plat::FolderHandle& folder, int slot,
                                                     uint32_t owner) {
    plat::FileIdentity identity;
    if (!folder.Identity(identity))
        return std::nullopt;
    InstallationRecord record;
    record.slot = slot;
    record.folder = request.installFolder;
    record.launcherName = request.launcherName;
    record.fullName = request.fullName;
    record.iconName = request.iconName.empty() ? request.fullName : request.iconName;
    record.owner = owner;
    record.device = identity.device;
    record.inode = identity.inode;
    if (!WriteInstallationRecord(request.regPath, record))
        return std::nullopt;
    return record;
}

}  // namespace

bool InstallClient(AssistantContext& context, int index) {
    AssistantLog("InstallClient: index = " + std::to_string(index));
    const bool installing = index < 0;
    const AssistantRecord& record = context.message.record;
    plat::FolderHandle folder;
    std::optional<InstallationRecord> registered;
    if (!OpenTarget(record, context.user, folder, registered)) {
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
    if (!registered)
        ForgetStaleRegistration(record.regPath, slot, record.installFolder);
    // Another installation's entry of the same name is never taken over; checked before anything
    // of the folder changes.
    const std::wstring key = UninstallKeyPath(record.fullName, slot);
    if (!UninstallEntryIsFreeFor(key, record.installFolder)) {
        AssistantLog("InstallClient: the uninstall entry " + plat::ToUtf8(key) +
                     " belongs to another installation");
        context.SetLastError(kResultCntCreateUninstallRegPath);
        return false;
    }
    // A re-registration keeps the user the installation was made for (whom later commands serve).
    const uint32_t owner = registered ? registered->owner : context.user;
    if (!SetRights(context, folder, record.regPath, false)) {
        context.SetLastError(kResultCntSetRights);
        return false;
    }
    if (installing) {
        context.progress.Report(70, false);
        for (const char* name : kFilesReplacedByInstall)
            folder.RemoveFile(name);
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

    const std::optional<InstallationRecord> recorded =
        RecordInstallation(record, folder, slot, owner);
    if (!recorded) {
        context.SetLastError(kResultCntPutInstDirToReg);
        return false;
    }
    if (!MakeUpdatableByRoot(context, folder, *recorded))
        return false;
    claim.kept = true;
    if (installing)
        context.progress.Report(80, false);
    context.applyAllUsersIconEntries(record, context.message.icons, slot);
    if (installing)
        context.progress.Report(95, false);
    return true;
}
