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
    return context.applyAllUsersIconEntries(context.message.record, context.message.icons,
                                            installation->record.slot);
}
