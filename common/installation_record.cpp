#include "common/installation_record.h"

#include <charconv>

#include "common/install_dir_list.h"
#include "common/parent_folder.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace {

using plat::RegRoot;

const wchar_t* const kFolder = L"Folder";
const wchar_t* const kLauncher = L"Launcher";
const wchar_t* const kFullName = L"FullName";
const wchar_t* const kIconName = L"IconName";
const wchar_t* const kOwner = L"Owner";
// 64-bit numbers as decimal text: the store's numbers are 32 bits wide.
const wchar_t* const kDevice = L"Device";
const wchar_t* const kInode = L"Inode";

std::optional<uint64_t> ReadNumber(const std::wstring& key, const wchar_t* name) {
    const std::optional<std::wstring> text = plat::RegGetString(RegRoot::LocalMachine, key, name);
    if (!text || text->empty())
        return std::nullopt;
    const std::string digits = plat::ToUtf8(*text);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::wstring InstallationRecordKey(const std::wstring& regPath, int slot) {
    return regPath + L"\\Install\\Installation" + std::to_wstring(slot);
}

bool WriteInstallationRecord(const std::wstring& regPath, const InstallationRecord& record) {
    const std::wstring key = InstallationRecordKey(regPath, record.slot);
    plat::RegDeleteKey(RegRoot::LocalMachine, key);
    return plat::RegCreateKey(RegRoot::LocalMachine, key) &&
           plat::RegSetString(RegRoot::LocalMachine, key, kFolder, record.folder) &&
           plat::RegSetString(RegRoot::LocalMachine, key, kLauncher, record.launcherName) &&
           plat::RegSetString(RegRoot::LocalMachine, key, kFullName, record.fullName) &&
           plat::RegSetString(RegRoot::LocalMachine, key, kIconName, record.iconName) &&
           plat::RegSetDword(RegRoot::LocalMachine, key, kOwner, record.owner) &&
           plat::RegSetString(RegRoot::LocalMachine, key, kDevice,
                              std::to_wstring(record.device)) &&
           plat::RegSetString(RegRoot::LocalMachine, key, kInode, std::to_wstring(record.inode));
}

std::optional<InstallationRecord> ReadInstallationRecord(const std::wstring& regPath, int slot) {
    const std::wstring key = InstallationRecordKey(regPath, slot);
    InstallationRecord record;
    record.slot = slot;
    auto folder = plat::RegGetString(RegRoot::LocalMachine, key, kFolder);
    auto launcher = plat::RegGetString(RegRoot::LocalMachine, key, kLauncher);
    auto fullName = plat::RegGetString(RegRoot::LocalMachine, key, kFullName);
    auto iconName = plat::RegGetString(RegRoot::LocalMachine, key, kIconName);
    auto owner = plat::RegGetDword(RegRoot::LocalMachine, key, kOwner);
    auto device = ReadNumber(key, kDevice);
    auto inode = ReadNumber(key, kInode);
    if (!folder || folder->empty() || !launcher || launcher->empty() || !fullName || !iconName ||
        !owner || !device || !inode)
        return std::nullopt;
    record.folder = *folder;
    record.launcherName = *launcher;
    record.fullName = *fullName;
    record.iconName = *iconName;
    record.owner = *owner;
    record.device = *device;
    record.inode = *inode;
    return record;
}

void DeleteInstallationRecord(const std::wstring& regPath, int slot) {
    plat::RegDeleteKey(RegRoot::LocalMachine, InstallationRecordKey(regPath, slot));
}

std::optional<InstallationRecord> RecordedInstallationOf(const AssistantRecord& request,
                                                         uint32_t requester, std::string* why) {
    const std::string folder = plat::ToUtf8(request.installFolder);
    InstallDirList list;
    const int slot =
        list.Open(RegRoot::LocalMachine, request.regPath) ? list.Find(request.installFolder) : -1;
    std::optional<InstallationRecord> record =
        slot < 0 ? std::nullopt : ReadInstallationRecord(request.regPath, slot);
    if (!record || record->folder != list.Slot(slot) || record->folder != request.installFolder) {
        *why = folder + " is not an installation registered by this assistant";
        return std::nullopt;
    }
    if (requester != 0 && record->owner != requester) {
        *why = folder + " is the installation of user " + std::to_string(record->owner);
        return std::nullopt;
    }
    return record;
}

std::optional<OpenedInstallation> OpenRecordedInstallation(const AssistantRecord& request,
                                                           uint32_t requester, std::string* why,
                                                           bool* gone) {
    if (gone)
        *gone = false;
    const std::string folder = plat::ToUtf8(request.installFolder);
    std::optional<InstallationRecord> record = RecordedInstallationOf(request, requester, why);
    if (!record)
        return std::nullopt;
    OpenedInstallation opened;
    opened.record = *record;
    std::string parentPath;
    plat::FileIdentity identity;
    if (!SplitParent(folder, parentPath, opened.name) ||
        !opened.parent.OpenWithoutLinks(parentPath)) {
        *why = folder + " cannot be reached without links";
        return std::nullopt;
    }
    if (!opened.parent.OpenChild(opened.name, opened.folder)) {
        const bool absent = opened.parent.LacksName(opened.name);
        if (gone)
            *gone = absent;
        *why = folder + (absent ? " no longer exists" : " cannot be reached without links");
        return std::nullopt;
    }
    if (!opened.folder.Identity(identity)) {
        *why = folder + " cannot be examined";
        return std::nullopt;
    }
    if (identity.device != record->device || identity.inode != record->inode) {
        *why = folder + " is no longer the folder that was registered";
        return std::nullopt;
    }
    return opened;
}
