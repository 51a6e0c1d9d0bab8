#include "assistant/uninstall_entry.h"

#include "platform/registry.h"

const wchar_t* const kUninstallKeyRoot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring UninstallKeyName(const std::wstring& fullName, int slot) {
    return fullName + L" " + std::to_wstring(slot);
}

std::wstring UninstallKeyPath(const std::wstring& fullName, int slot) {
    return std::wstring(kUninstallKeyRoot) + L"\\" + UninstallKeyName(fullName, slot);
}

std::wstring LauncherPath(const AssistantRecord& record) {
    return record.installFolder + L"/" + record.launcherName;
}

std::vector<std::pair<std::wstring, std::wstring>> UninstallEntryValues(
    const AssistantRecord& record, int slot) {
    const std::wstring launcher = LauncherPath(record);
    const std::wstring desktopLink =
        record.desktopFolder + L"/" + ShortcutName(record.iconName, false, slot) + L".desktop";
    // The desktop folder is the user's word: a quote in it would end the quoted value early and
    // make the rest of it an argument of its own, so such a link is left out of the command.
    const std::wstring uninstall =
        desktopLink.find(L'"') == std::wstring::npos
            ? L"\"" + launcher + L"\" /uninstall \"" + desktopLink + L"\""
            : L"\"" + launcher + L"\" /uninstall";
    const std::wstring displayName =
        slot == 0 ? record.fullName : record.fullName + L" (" + std::to_wstring(slot + 1) + L")";
    return {
        {L"DisplayName", displayName},
        {L"UninstallString", uninstall},
        {L"DisplayIcon", L"\"" + launcher + L"\",0"},
        {L"InstallLocation", record.installFolder},
        {L"HelpLink", record.helpLink},
        {L"URLInfoAbout", record.urlInfoAbout},
        {L"URLUpdateInfo", record.urlUpdateInfo},
    };
}

bool UninstallEntryIsFreeFor(const std::wstring& key, const std::wstring& installFolder) {
    if (!plat::RegKeyExists(plat::RegRoot::LocalMachine, key))
        return true;
    return plat::RegGetString(plat::RegRoot::LocalMachine, key, L"InstallLocation") ==
           installFolder;
}
