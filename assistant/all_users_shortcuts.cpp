#include "assistant/all_users_shortcuts.h"

#include <string>

#include "common/path_name_checks.h"
#include "common/shortcuts.h"
#include "platform/text.h"

namespace {

// The program an entry starts, inside the install folder; empty when the name would lead out.
std::wstring EntryTarget(const std::wstring& installFolder, const std::wstring& exec) {
    const std::string relative = plat::ToUtf8(exec);
    if (installFolder.empty() || installFolder[0] != L'/' ||
        CheckRelativeName(relative) != NameProblem::None)
        return {};
    std::wstring target = installFolder;
    if (target.back() != L'/')
        target.push_back(L'/');
    for (wchar_t c : exec)
        target.push_back(c == L'\\' ? L'/' : c);
    return target;
}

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
        const std::wstring target = EntryTarget(record.installFolder, entry.exec);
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
