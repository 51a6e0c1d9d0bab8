#include "assistant/all_users_shortcuts.h"

#include <string>

#include "common/link_icon.h"
#include "common/shortcuts.h"
#include "platform/text/text.h"

namespace {

bool Apply(bool add, const std::wstring& target, const std::wstring& name,
           plat::SpecialFolder folder, const std::wstring& group) {
    if (!add)
        return DeleteShortcut(target, name, folder, group);
    // Root never reads a program of the installation for its picture: the group's members may
    // put anything at its name. The assistant carries the launcher's icon.
    ShortcutOptions options;
    options.iconImage = RunningProgramIconImage();
    options.readTargetImage = false;
    return CreateShortcut(target, name, folder, group, options);
}

}  // namespace

bool ApplyAllUsersIconEntries(const AssistantRecord& record,
                              const std::vector<AssistantIconEntry>& entries, int32_t slot) {
    bool ok = true;
    for (const AssistantIconEntry& entry : entries) {
        const std::wstring target = ProgramInFolder(record.installFolder, entry.exec);
        if (target.empty()) {
            ok = false;
            continue;
        }
        const std::wstring name = ShortcutName(entry.name, false, slot);
        if (record.iconStartMenu)
            ok = Apply(entry.add, target, name, plat::SpecialFolder::CommonStartMenu, L"") && ok;
        if (record.iconPrograms)
            ok = Apply(entry.add, target, name, plat::SpecialFolder::CommonPrograms,
                       record.fullName) &&
                 ok;
    }
    return ok;
}
