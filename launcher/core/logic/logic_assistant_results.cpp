// The assistant's answers: its start, its work results and progress, and its lack of rights.
#include <algorithm>

#include "common/log.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/long_name_change.h"
#include "platform/text/text.h"

void CLogic::OnAssistantInitResult(uintptr_t processOrError, intptr_t result) {
    LogLine("OnUserMessage: eWindowsMessage_CorvaneInitResult");
    if (result != 0) {
        // On failure wParam is the system error of the pipe connection, not a process id.
        LogLine(AssistantCommandLogName(eLauncherCmd_Init) +
                AssistantResultText(static_cast<uint32_t>(result),
                                    static_cast<uint32_t>(processOrError)));
        ShowMessageBox(102);
        return;
    }
    if (!OpenAssistantProcess(static_cast<uint32_t>(processOrError))) {
        ShowMessageBox(102);
        return;
    }
    const uint32_t command = pendingAssistantCommand_;
    const std::string name = AssistantCommandLogName(command);
    if (name.empty() || command == eLauncherCmd_Init)
        LogLine(" .. error: unknown eLauncherCmd");
    else
        LogLine(name + " .. OK");
    switch (command) {
        case eLauncherCmd_Install:
        case eLauncherCmd_Uninstall:
        case eLauncherCmd_GetRights:
        case eLauncherCmd_IconUpdate:
        case eLauncherCmd_KillProcess:
            if (!SendAssistantRecord(command))
                ShowMessageBox(108);
            break;
        case eLauncherCmd_InstallKB:
            SendAssistantCommandCode(command);
            break;
        case eLauncherCmd_SetLongName:
            parts_->values.iconCreateStartMenu = true;
            parts_->values.iconCreatePrograms = true;
            // A cut request would name another folder: one that does not fit is refused.
            if (plat::Utf16Length(longNameRequest_) > kMaxRenameRequestChars) {
                LogLine("SetLongName: the request is longer than " +
                        std::to_string(kMaxRenameRequestChars) + " characters; refused");
                CancelAssistant();
                ShowMessageBox(108);
            } else if (!SendAssistantRecord(command))
                ShowMessageBox(108);
            break;
        default:
            ShowMessageBox(102);
            break;
    }
}

void CLogic::OnAssistantWorkResult(uintptr_t command, intptr_t result) {
    if (command == eLauncherCmd_Progress) {
        // Progress reports come many times a second: they only move the wait page's bar.
        SetAssistantProgress(result);
        return;
    }
    LogLine("OnUserMessage: eWindowsMessage_CorvaneWorkResult");
    CloseAssistantPipe();
    const std::string name = AssistantCommandLogName(static_cast<uint32_t>(command));
    if (name.empty() || command == eLauncherCmd_Init) {
        LogLine("error: unknown eLauncherCmd");
        ShowMessageBox(102);
        return;
    }
    // The system error code rides in no field of a work result.
    LogLine(name + AssistantResultText(static_cast<uint32_t>(result), 0));
    OnAssistantCommandDone(static_cast<uint32_t>(command), static_cast<uint32_t>(result));
}

void CLogic::OnAssistantCommandDone(uint32_t command, uint32_t result) {
    if (command != pendingAssistantCommand_) {
        // An answer to a command that was not given: the flow that waits for its own answer
        // failed, whatever that answer says.
        command = pendingAssistantCommand_;
        result = kAssistantResultForOtherCommand;
    }
    const bool success = result == kResultOk;
    switch (command) {
        case eLauncherCmd_Install:
            if (success)
                ContinueInstallation();
            else if (result == kResultTooManyInstallations)
                ShowMessageBoxWithFullName(110);
            else
                ShowMessageBox(109);
            break;
        case eLauncherCmd_InstallKB:
            if (success)
                ContinueAfterKB();
            else
                ShowMessageBox(117);
            break;
        case eLauncherCmd_Uninstall:
            if (success) {
                DeleteDesktopLinksOfRemovedInstallation();
                FinishUninstallPage(true);
            } else if (result == kResultCntKillProcess)
                ShowMessageBox(109);
            else
                FinishUninstallPage(false);
            break;
        case eLauncherCmd_GetRights:
            // The installation is root's now: root updates it for this run.
            if (success) {
                if (CheckRights())
                    StartWork();
            } else
                ShowMessageBox(70);
            break;
        case eLauncherCmd_IconUpdate:
            if (success)
                UpdateDesktopShortcut();
            ProcessStartDownload();
            break;
        case eLauncherCmd_KillProcess:
            Exit();
            break;
        case eLauncherCmd_SetLongName:
            if (success) {
                // From here the player's part alone is left, should this run be cut short.
                MarkRenameRegistered(plat::FromUtf8(parts_->config.regPath));
                if (!FinishSetLongName() && headless_)
                    ReportHeadlessFailure("The launcher in the new folder did not start");
                Exit();
            } else {
                ShowMessageBox(109);
            }
            break;
        default:
            break;
    }
}

void CLogic::SetAssistantProgress(intptr_t percent) {
    assistantProgress_ = static_cast<int>(std::clamp<intptr_t>(percent, 0, 100));
    if (wizard_)
        wizard_->SetWaitProgress(assistantProgress_);
}
