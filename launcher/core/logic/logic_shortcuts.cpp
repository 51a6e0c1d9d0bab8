// The launcher's own pass over the links of the installation it runs from.
#include <set>

#include "common/install_dir_list.h"
#include "launcher/core/client/client_command.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/install/shortcut_desktop.h"
#include "launcher/install/shortcut_guest.h"
#include "platform/text/text.h"

namespace {

using AppPair = std::pair<std::wstring, std::wstring>;

}  // namespace

// Gathers what the link-making functions need about this installation. The icon name falls back to
// the full name when no icon name is configured, and the log callback captures this object, so the
// returned links must not be used to log after it is gone.
InstallationLinks CLogic::LinksOfThisInstallation() const {
    const LauncherConfig& values = parts_->values;
    InstallationLinks links;
    links.installFolder = installFolder_;
    links.fullName = fullName_;
    links.iconName = plat::FromUtf8(values.iconName.empty() ? values.fullName : values.iconName);
    links.windowClass = TaskbarIdentityOf(values.fullName, installFolder_);
    links.iconImage = OwnIconImage();
    links.choices = {values.iconCreateDesktop, values.iconCreateStartMenu,
                     values.iconCreatePrograms, values.iconCreateProgramsFolder};
    links.log = [this](const std::string& line) { LogLine(line); };
    return links;
}

// Returns an empty list when there is no checker. Names and programs come from the checker as
// UTF-8 and are widened here.
std::vector<AppListRecord> CLogic::CurrentApplications() const {
    std::vector<AppListRecord> current;
    if (!parts_->checker)
        return current;
    const CCheckerThread& checker = *parts_->checker;
    // The applications the installation holds now: every internal one, and the external ones the
    // user chose.
    for (const InternalApplication& app : checker.InternalApplications())
        current.push_back({plat::FromUtf8(app.name), plat::FromUtf8(app.exec)});
    for (const ExternalApplication& app : checker.ExternalApplications())
        if (checker.SelectedAdditionalPackages().contains(app.packageFile))
            current.push_back({plat::FromUtf8(app.name), plat::FromUtf8(app.exec)});
    return current;
}

// Pairs the saved application list with the current one and leaves it to AppListIconEntries to
// derive the icon entries from the two. Both lists keep their order. Without a checker there are
// no entries.
std::vector<AssistantIconEntry> CLogic::ApplicationIconEntries() const {
    if (!parts_->checker)
        return {};
    std::vector<AppPair> previous;
    for (const AppListRecord& record : parts_->checker->AppList())
        previous.emplace_back(record.name, record.path);
    std::vector<AppPair> current;
    for (const AppListRecord& record : CurrentApplications())
        current.emplace_back(record.name, record.path);
    return AppListIconEntries(previous, current);
}

// Compares the two lists as sets, so order and duplicates don't count. For example, a saved
// [(A,a),(B,b)] against a current [(B,b),(A,a),(A,a)] gives false. Without a checker nothing
// counts as changed.
bool CLogic::ApplicationsChanged() const {
    if (!parts_->checker)
        return false;
    std::set<AppPair> previous, current;
    for (const AppListRecord& record : parts_->checker->AppList())
        previous.emplace(record.name, record.path);
    for (const AppListRecord& record : CurrentApplications())
        current.emplace(record.name, record.path);
    return previous != current;
}

// A list that fails to open leaves -1, and so does any negative result of Find. Both give slot 0,
// so the caller always gets a usable slot.
int CLogic::SlotOfThisInstallation() const {
    InstallDirList list;
    int slot = -1;
    if (list.Open(plat::RegRoot::LocalMachine, plat::FromUtf8(parts_->config.regPath)))
        slot = list.Find(installFolder_);
    return slot < 0 ? 0 : slot;
}

// The log line is written even when the update is skipped.
void CLogic::UpdateDesktopShortcut() {
    LogLine("Update desktop shortcuts");
    // Root's desktop is not the one whose user asked for the update.
    if (!parts_->checker || elevatedUpdate_)
        return;
    UpdateDesktopShortcuts(LinksOfThisInstallation(), ApplicationIconEntries(), guest_,
                           SlotOfThisInstallation(), guest_);
}

// A guest installation makes all its own links from the current application entries. Otherwise
// only the desktop links are made here, from the icons already sent to the assistant.
void CLogic::CreateInstallShortcuts() {
    if (guest_) {
        const GuestLinks made =
            CreateGuestShortcuts(LinksOfThisInstallation(), ApplicationIconEntries());
        LogLine("Create guest shortcuts .. " + std::string(made.ok ? "OK" : "fail"));
        return;
    }
    // The assistant made the links for all users; the desktop ones are the user's own.
    if (!CreateDesktopShortcuts(LinksOfThisInstallation(), parts_->assistant.sentIcons,
                                SlotOfThisInstallation()))
        LogLine("Create desktop shortcuts .. fail");
}
