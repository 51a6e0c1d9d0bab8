#include "assistant/all_users_shortcuts.h"

#include <string>

#include "common/shortcuts.h"
#include "platform/text.h"

namespace {

bool Apply(bool add, const std::wstring& target, const std::wstring& name,
           plat::SpecialFolder folder, const std::wstring& group, bool folderIcon) {
    if (!add)
        return DeleteShortcut(target, name, folder, group);
    ShortcutOptions options;
    options.setFolderIcon = folderIcon;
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
            ok = Apply(entry.add, target, name, plat::SpecialFolder::CommonStartMenu, L"", false) &&
                 ok;
        if (record.iconPrograms)
            ok = Apply(entry.add, target, name, plat::SpecialFolder::CommonPrograms,
                       record.fullName, record.iconProgramsFolder) &&
                 ok;
    }
    return ok;
}
