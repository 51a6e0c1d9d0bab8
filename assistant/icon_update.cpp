#include "assistant/icon_update.h"

#include "assistant/installation_record.h"
#include "common/assistant_codes.h"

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
