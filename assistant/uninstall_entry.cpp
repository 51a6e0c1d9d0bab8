#include "assistant/uninstall_entry.h"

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
    const std::wstring displayName =
        slot == 0 ? record.fullName : record.fullName + L" (" + std::to_wstring(slot + 1) + L")";
    return {
        {L"DisplayName", displayName},
        {L"UninstallString", L"\"" + launcher + L"\" /uninstall \"" + desktopLink + L"\""},
        {L"DisplayIcon", L"\"" + launcher + L"\",0"},
        {L"InstallLocation", record.installFolder},
        {L"HelpLink", record.helpLink},
        {L"URLInfoAbout", record.urlInfoAbout},
        {L"URLUpdateInfo", record.urlUpdateInfo},
    };
}

std::wstring DesktopLinkOfUninstallString(const std::wstring& uninstallString) {
    size_t at = 0;
    for (int quote = 0; quote < 3; ++quote) {
        at = uninstallString.find(L'"', at);
        if (at == std::wstring::npos)
            return {};
        ++at;
    }
    const size_t end = uninstallString.find(L'"', at);
    return end == std::wstring::npos ? std::wstring() : uninstallString.substr(at, end - at);
}
