#include "assistant/icon_update.h"

#include "common/assistant_codes.h"
#include "common/installation_record.h"

bool UpdateShortcuts(AssistantContext& context) {
    std::string why;
    const std::optional<OpenedInstallation> installation =
        OpenRecordedInstallation(context.message.record, context.user, &why);
    if (!installation) {
        AssistantLog("IconUpdate: " + why);
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    // The launcher's entry and its uninstall action name the launcher root recorded.
    AssistantRecord record = context.message.record;
    record.launcherName = installation->record.launcherName;
    record.iconName = installation->record.iconName;
    return context.applyAllUsersIconEntries(record, context.message.icons,
                                            installation->record.slot);
}
