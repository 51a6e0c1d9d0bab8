#include "assistant/icon_update.h"

#include "common/install_dir_list.h"

bool UpdateShortcuts(AssistantContext& context) {
    const AssistantRecord& record = context.message.record;
    InstallDirList list;
    list.Open(plat::RegRoot::LocalMachine, record.regPath);
    const int slot = list.Find(record.installFolder);
    if (slot < 0)
        return true;
    return context.applyAllUsersIconEntries(record, context.message.icons, slot);
}
