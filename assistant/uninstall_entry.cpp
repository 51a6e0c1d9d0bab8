#include "assistant/uninstall_entry.h"

#include <algorithm>

#include "platform/registry.h"

std::wstring LauncherPath(const AssistantRecord& record) {
    return record.installFolder + L"/" + record.launcherName;
}

std::vector<std::wstring> UninstallArguments(const AssistantRecord& record, int slot) {
    const std::wstring desktopLink =
        record.desktopFolder + L"/" + ShortcutName(record.iconName, false, slot) + L".desktop";
    // The desktop folder is the user's word: a quote in it would end the quoted value early and
    // make the rest of it an argument of its own, and a line break would end the menu entry's
    // line, so such a link is left out of the command.
    const bool unfit = std::any_of(desktopLink.begin(), desktopLink.end(),
                                   [](wchar_t c) { return c == L'"' || c < 0x20 || c == 0x7F; });
    if (unfit)
        return {L"/uninstall"};
    return {L"/uninstall", desktopLink};
}

std::vector<std::pair<std::wstring, std::wstring>> UninstallEntryValues(
    const AssistantRecord& record, int slot) {
    const std::wstring launcher = LauncherPath(record);
    // The link always in quotes, as the launcher's own uninstall command lines carry it.
    std::wstring uninstall = L"\"" + launcher + L"\"";
    const std::vector<std::wstring> arguments = UninstallArguments(record, slot);
    uninstall += L" " + arguments[0];
    if (arguments.size() > 1)
        uninstall += L" \"" + arguments[1] + L"\"";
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
