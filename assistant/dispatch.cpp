#include "assistant/dispatch.h"

#include "assistant/icon_update.h"
#include "assistant/install_client.h"
#include "assistant/installed_copy.h"
#include "assistant/kill_process.h"
#include "assistant/runtime_check.h"
#include "assistant/set_long_name.h"
#include "assistant/set_rights.h"
#include "assistant/uninstall.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "platform/registry.h"
#include "platform/text/text.h"

bool DispatchCommand(AssistantContext& context) {
    const AssistantRecord& record = context.message.record;
    switch (context.message.command) {
        case kCommandInstall: {
            context.progress.Report(0, true);
            InstallDirList list;
            if (list.Open(plat::RegRoot::LocalMachine, record.regPath))
                list.Purge();
            context.progress.Report(5, false);
            // Later elevations of the installation's launchers run a copy no user can swap.
            if (InstallClient(context, -1) && context.LastError() == 0)
                KeepInstalledCopy();
            context.progress.Report(100, true);
            return true;
        }
        case kCommandInstallRuntime:
            context.progress.Report(0, true);
            InstallRuntimeUpdate(context);
            context.progress.Report(100, true);
            return true;
        case kCommandUninstall:
            Uninstall(context);
            return true;
        case kCommandGetRights:
            SetRightsOfInstallation(context);
            return true;
        case kCommandIconUpdate:
            context.progress.Report(50, false);
            UpdateShortcuts(context);
            context.progress.Report(100, true);
            return true;
        case kCommandKillProcess:
            // Only the client of an installation of ours: never another program's processes.
            if (std::string why; !OpenRecordedInstallation(record, context.user, &why)) {
                AssistantLog("KillProcess: " + why);
                context.SetLastError(kResultCntKillProcess);
            } else if (!KillProcessesOf(plat::ToUtf8(record.temp), context.user))
                context.SetLastError(kResultCntKillProcess);
            return true;
        case kCommandSetLongName:
            return SetLongName(context);
        default:
            return false;
    }
}
