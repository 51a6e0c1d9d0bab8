#include "assistant/all_users_shortcuts.h"

#include <string>

#include "assistant/uninstall_entry.h"
#include "common/link_icon.h"
#include "common/shortcuts.h"
#include "platform/text/text.h"

namespace {

bool Apply(bool add, const std::wstring& target, const std::wstring& name,
           plat::SpecialFolder folder, const std::wstring& group, const ShortcutOptions& options) {
    if (!add)
        return DeleteShortcut(target, name, folder, group);
    return CreateShortcut(target, name, folder, group, options);
}

}  // namespace

bool ApplyAllUsersIconEntries(const AssistantRecord& record,
                              const std::vector<AssistantIconEntry>& entries, int32_t slot) {
    bool ok = true;
    const std::wstring launcher = ProgramInFolder(record.installFolder, record.launcherName);
    for (const AssistantIconEntry& entry : entries) {
        const std::wstring target = ProgramInFolder(record.installFolder, entry.exec);
        if (target.empty()) {
            ok = false;
            continue;
        }
        // Root never reads a program of the installation for its picture: the group's members
        // may put anything at its name. The assistant carries the launcher's icon.
        ShortcutOptions options;
        options.iconImage = RunningProgramIconImage();
        options.readTargetImage = false;
        // The launcher's entry offers the uninstall the programs list offers: the same program
        // and arguments, so it takes the launcher's own way (and asks the administrator).
        if (target == launcher) {
            options.comment = L"Installs, updates and starts " + record.fullName;
            options.uninstallArguments = UninstallArguments(record, slot);
        }
        const std::wstring name = ShortcutName(entry.name, false, slot);
        if (record.iconStartMenu)
            ok = Apply(entry.add, target, name, plat::SpecialFolder::CommonStartMenu, L"",
                       options) &&
                 ok;
        if (record.iconPrograms)
            ok = Apply(entry.add, target, name, plat::SpecialFolder::CommonPrograms,
                       record.fullName, options) &&
                 ok;
    }
    return ok;
}
