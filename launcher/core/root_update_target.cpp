#include "launcher/core/root_update_target.h"

#include <optional>

#include "common/installation_record.h"
#include "platform/files/file.h"
#include "platform/text/text.h"

std::string WhyRootMayNotUpdate(const std::wstring& regPath, const std::string& folder,
                                const std::string& launcherFileName) {
    AssistantRecord request;
    request.regPath = regPath;
    request.installFolder = plat::FromUtf8(folder);
    std::string why;
    const std::optional<OpenedInstallation> installation =
        OpenRecordedInstallation(request, 0, &why);
    if (!installation)
        return why;
    if (plat::ToUtf8(installation->record.launcherName) != launcherFileName)
        return "this launcher is not the installation's launcher " +
               plat::ToUtf8(installation->record.launcherName);
    if (!plat::IsChangeableByRootAlone(folder, plat::RootAloneKind::Folder))
        return folder + " can be changed by others than root";
    if (!plat::IsChangeableByRootAlone(folder + "/" + launcherFileName, plat::RootAloneKind::File))
        return folder + "/" + launcherFileName + " can be changed by others than root";
    return {};
}
