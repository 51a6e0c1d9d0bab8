#include "assistant/command_run.h"

#include <cerrno>
#include <memory>

#include "assistant/assistant_log.h"
#include "assistant/cancel_watcher.h"
#include "assistant/dispatch.h"
#include "assistant/folder_tree.h"
#include "assistant/launcher_connection.h"
#include "common/assistant_codes.h"
#include "common/assistant_record_names.h"
#include "platform/process/process.h"
#include "platform/process/process_identity.h"
#include "platform/text/text.h"

namespace {

void Report(AssistantContext& context) {
    context.answers.Post(kMessageWorkResult, context.message.command,
                         static_cast<intptr_t>(context.LastError()));
}

// Reads and checks the command and its payload; false when the run ends here (answered).
bool ReceiveCommand(AssistantContext& context, plat::MessagePipe& pipe) {
    uint32_t command = 0;
    const int32_t read = ReadLauncherCommand(pipe, command);
    context.message.command = command;
    if (read != kResultOk) {
        context.SetLastError(read);
        Report(context);
        return false;
    }
    std::string why;
    if (command != kAssistantCommandWithoutRecord &&
        !ReadLauncherPayload(pipe, context.message, why)) {
        AssistantLog("payload refused: " + why);
        context.SetLastError(kResultCntReadPipe);
        Report(context);
        return false;
    }
    std::string problem = CheckAssistantRecordNames(
        context.message, MachineInstallFolderLimits({plat::HomeFolderOfUser(context.user)}));
    const bool withFolder = command != kAssistantCommandWithoutRecord &&
                            command != kCommandProgress && command != kCommandCancel;
    if (problem.empty() && withFolder &&
        !FoldersOnTheWayBelongTo(plat::ToUtf8(context.message.record.installFolder), context.user))
        problem = "a folder on the way belongs to another user";
    if (!problem.empty()) {
        AssistantLog("record refused: " + problem);
        context.SetLastError(RefusedRecordResult(command));
        Report(context);
        return false;
    }
    return true;
}

}  // namespace

int32_t RefusedRecordResult(uint32_t command) {
    switch (command) {
        case kCommandInstall:
        case kCommandSetLongName:
            return kResultCntCreateDir;
        case kCommandKillProcess:
            return kResultCntKillProcess;
        default:
            return kResultCntFoundDir;
    }
}

void RunAssistantCommand(AssistantContext& context, const CommandRunSetup& setup) {
    CLogImplW log;
    if (OpenAssistantLog(log, setup.executablePath))
        g_pLog = &log;
    context.answers.SetRefusalLog([](const std::string& line) { AssistantLog(line); });

    const std::string pipeName = LauncherPipeName(setup.executablePath);
    AssistantLog("OpenPipe '" + pipeName + "' - ", false);
    LauncherConnection connection;
    if (!IsWellFormedSecret(setup.secret)) {
        connection.systemError = EINVAL;
        connection.failure = "no secret on standard input";
    } else {
        connection = ConnectToLauncher(pipeName, context.user, plat::ParentProcessId());
    }
    if (!connection.pipe) {
        AssistantLog("fail (" + connection.failure + ")");
        context.answers.Post(kMessageInitResult, static_cast<uintptr_t>(connection.systemError),
                             kResultCntOpenPipe);
    } else {
        AssistantLog("ok");
        context.answers.Post(kMessageInitResult, static_cast<uintptr_t>(plat::OwnProcessId()), 0);
        if (!ReadLauncherSecret(*connection.pipe, setup.secret)) {
            AssistantLog("the launcher did not give the secret");
            context.SetLastError(kResultCntReadPipe);
            Report(context);
        } else if (ReceiveCommand(context, *connection.pipe)) {
            CancelWatcher watcher(*connection.pipe, context.cancel);
            if (DispatchCommand(context))
                Report(context);
        }
        connection.pipe.reset();
        AssistantLog("Pipe closed");
    }
    g_pLog = nullptr;
    log.Close();
}
