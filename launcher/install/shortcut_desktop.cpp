#include "launcher/install/shortcut_desktop.h"

#include "launcher/core/client/client_command.h"
#include "launcher/core/launcher_command_lines.h"
#include "platform/text/text.h"
#include "window_system/display.h"

using plat::SpecialFolder;

namespace {

bool ApplyLink(const InstallationLinks& links, bool add, const std::wstring& target,
               const std::wstring& name, SpecialFolder folder, const std::wstring& group) {
    if (!add)
        return DeleteShortcut(target, name, folder, group);
    ShortcutOptions options;
    options.iconImage = links.iconImage;
    if (target == ProgramInFolder(links.installFolder, links.launcherName))
        options = LauncherLinkOptions(
            links,
            plat::FromUtf8(ShortcutPath(target, name, SpecialFolder::Desktop, L"").string()));
    std::string error;
    if (CreateShortcut(target, name, folder, group, options, &error))
        return true;
    if (links.log)
        links.log("Cannot create the link \"" + plat::ToUtf8(name) + "\": " + error);
    return false;
}

}  // namespace

ShortcutOptions LauncherLinkOptions(const InstallationLinks& links,
                                    const std::wstring& desktopLink) {
    ShortcutOptions options;
    options.windowClass = links.windowClass;
    options.iconImage = links.iconImage;
    options.comment = L"Installs, updates and starts " + links.fullName;
    options.uninstallArguments = UninstallEntryArguments(desktopLink);
    return options;
}

bool CreateDesktopShortcuts(const InstallationLinks& links,
                            const std::vector<AssistantIconEntry>& entries, int slot) {
    if (!links.choices.desktop)
        return true;
    bool ok = true;
    for (const AssistantIconEntry& entry : entries) {
        const std::wstring target = ProgramInFolder(links.installFolder, entry.exec);
        ok = !target.empty() &&
             ApplyLink(links, entry.add, target, ShortcutName(entry.name, false, slot),
                       SpecialFolder::Desktop, L"") &&
             ok;
    }
    return ok;
}

bool UpdateDesktopShortcuts(const InstallationLinks& links,
                            const std::vector<AssistantIconEntry>& entries, bool portable, int slot,
                            bool userFoldersToo) {
    bool ok = true;
    for (const AssistantIconEntry& entry : entries) {
        const std::wstring name = ShortcutName(entry.name, portable, slot);
        const std::wstring target = ProgramInFolder(links.installFolder, entry.exec);
        if (links.log)
            links.log((entry.add ? "create desctop icon: " : "delete desctop icon: ") +
                      plat::ToUtf8(name));
        if (target.empty()) {
            ok = false;
            continue;
        }
        ok = ApplyLink(links, entry.add, target, name, SpecialFolder::Desktop, L"") && ok;
        if (userFoldersToo) {
            ok = ApplyLink(links, entry.add, target, name, SpecialFolder::StartMenu, L"") && ok;
            ok = ApplyLink(links, entry.add, target, name, SpecialFolder::Programs,
                           links.fullName) &&
                 ok;
        }
    }
    return ok;
}

std::wstring TaskbarIdentityOf(const std::string& fullName, const std::wstring& installFolder) {
    return ComputeOwnTaskbarIdentity(fullName, installFolder).identity;
}

std::wstring SetTaskbarIdentity(const std::string& fullName, const std::wstring& installFolder) {
    const std::wstring identity = TaskbarIdentityOf(fullName, installFolder);
    plat::SetProcessWindowClass(plat::ToUtf8(identity));
    return identity;
}
