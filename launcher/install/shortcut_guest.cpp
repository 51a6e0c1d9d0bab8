#include "launcher/install/shortcut_guest.h"

#include <filesystem>

#include "common/shortcuts.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/install/shortcut_desktop.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// Far more installations than anyone keeps; a bound for a folder full of planted names.
constexpr int kMaxGuestNumber = 1000;

bool Taken(const std::wstring& target, const std::wstring& name, const std::wstring& group) {
    std::error_code ec;
    for (const fs::path& link : {ShortcutPath(target, name, SpecialFolder::Desktop, L""),
                                 ShortcutPath(target, name, SpecialFolder::StartMenu, L""),
                                 ShortcutPath(target, name, SpecialFolder::Programs, group)}) {
        if (!link.empty() && fs::exists(fs::symlink_status(link, ec)))
            return true;
    }
    return false;
}

// The desktop, menu and group links of one program, as the choices say.
bool ApplyUserLinks(const InstallationLinks& links, bool add, const std::wstring& target,
                    const std::wstring& name, const ShortcutOptions& options) {
    const ShortcutChoices& choices = links.choices;
    bool ok = true;
    auto apply = [&](bool wanted, SpecialFolder folder, const std::wstring& group) {
        if (!wanted)
            return;
        if (!add) {
            ok = DeleteShortcut(target, name, folder, group) && ok;
            return;
        }
        std::string error;
        if (!CreateShortcut(target, name, folder, group, options, &error)) {
            ok = false;
            if (links.log)
                links.log("Cannot create the link \"" + plat::ToUtf8(name) + "\": " + error);
        }
    };
    apply(choices.desktop, SpecialFolder::Desktop, L"");
    // Both menu places are one folder: a program chosen for both gets one entry there.
    apply(choices.startMenu, SpecialFolder::StartMenu, L"");
    apply(choices.programs, SpecialFolder::Programs, links.fullName);
    return ok;
}

}  // namespace

GuestLinks CreateGuestShortcuts(const InstallationLinks& links,
                                const std::vector<AssistantIconEntry>& entries) {
    GuestLinks out;
    const std::wstring launcher = ProgramInFolder(links.installFolder, links.launcherName);
    if (launcher.empty())
        return out;
    while (out.number < kMaxGuestNumber &&
           Taken(launcher, ShortcutName(links.iconName, true, out.number), links.fullName))
        ++out.number;
    if (out.number == kMaxGuestNumber)
        return out;
    out.name = ShortcutName(links.iconName, true, out.number);
    // Converted as UTF-8: the C locale the launcher runs in cannot widen other names.
    out.desktopLink =
        plat::FromUtf8(ShortcutPath(launcher, out.name, SpecialFolder::Desktop, L"").string());

    out.ok = ApplyUserLinks(links, true, launcher, out.name,
                            LauncherLinkOptions(links, out.desktopLink));

    ShortcutOptions uninstall;
    uninstall.arguments = UninstallEntryArguments(out.desktopLink);
    uninstall.iconImage = links.iconImage;
    uninstall.comment = L"Removes " + links.fullName + L" from this computer";
    out.ok = CreateShortcut(launcher, L"Uninstall " + out.name, SpecialFolder::Programs,
                            links.fullName, uninstall) &&
             out.ok;

    for (const AssistantIconEntry& entry : entries) {
        const std::wstring target = ProgramInFolder(links.installFolder, entry.exec);
        if (target.empty()) {
            out.ok = false;
            continue;
        }
        ShortcutOptions appOptions;
        appOptions.iconImage = links.iconImage;
        out.ok = ApplyUserLinks(links, entry.add, target,
                                ShortcutName(entry.name, true, out.number), appOptions) &&
                 out.ok;
    }
    return out;
}
