// Routing of the main dialog's messages to the logic object: the private messages, the timers of
// the retry logic, and who may send what from outside.
#include <utility>

#include "common/log.h"
#include "launcher/core/dialog_senders.h"
#include "launcher/core/installer_error.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/net/request_httx.h"
#include "platform/process/process.h"
#include "window_system/message.h"
#include "window_system/timer.h"

namespace {

// Tells the dialog that refusal lines wait in the queue (never crosses a process).
constexpr uint32_t kRefusalsQueued = plat::WM_APP + 1;

bool IsForwarded(uint32_t message) {
    return (message >= eWindowsMessage_First && message <= eWindowsMessage_Last) ||
           message == plat::WM_COPYDATA;
}

}  // namespace

plat::WindowOptions CLogic::DialogWindowOptions() {
    plat::WindowOptions options;
    options.className = kLauncherDialogClassName;
    options.title = windowTitle_;
    options.visible = false;
    // The assistant answers as root; which root process may do so is decided below.
    options.acceptRoot = true;
    const DialogSenders own{plat::OwnUserId(), static_cast<uint32_t>(plat::OwnProcessId()), 0};
    options.acceptSender = [own, assistant = assistant_](uint32_t message, uint32_t uid,
                                                         uint32_t pid) {
        DialogSenders senders = own;
        assistant->CopyTo(senders);
        const uint64_t started =
            pid == senders.assistantPid ? plat::ProcessStartTime(static_cast<int>(pid)) : 0;
        return AcceptDialogSender(message, uid, pid, started, senders);
    };
    return options;
}

intptr_t CLogic::OnDialogMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (IsForwarded(message)) {
        OnUserMessage(message, wParam, lParam);
        return 0;
    }
    if (message == kRefusalsQueued)
        WriteQueuedRefusals();
    return 0;
}

void CLogic::CreateDialogStandIn() {
    // Without a display a hidden window of the dialog's class receives the private messages and
    // timers, so the message loop runs as it does with the wizard.
    dialog_ = plat::CreateWindow(
        DialogWindowOptions(),
        [this](plat::WindowHandle window, uint32_t message, uintptr_t wParam,
               intptr_t lParam) -> intptr_t {
            if (IsForwarded(message) || message == kRefusalsQueued)
                return OnDialogMessage(message, wParam, lParam);
            if (message == plat::WM_TIMER && OnTimer(static_cast<uint32_t>(wParam)))
                return 0;
            return plat::DefWindowProc(window, message, wParam, lParam);
        });
    if (dialog_ == plat::kNoWindow)
        throw InstallerTextError("Unable to create dialog");
    LogRefusalsThroughDialog();
}

void CLogic::LogRefusalsThroughDialog() {
    // The log is written by this thread only; the window layer reports refusals on its own.
    std::shared_ptr<RefusedMessages> refusals = parts_->refusals;
    const plat::WindowHandle dialog = dialog_;
    plat::SetWindowMessageRefusalLog([refusals, dialog](const std::string& line) {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(refusals->mutex);
            first = refusals->lines.empty() && refusals->dropped == 0;
            if (refusals->lines.size() < RefusedMessages::kMaxWaiting)
                refusals->lines.push_back(line);
            else
                ++refusals->dropped;
        }
        // One wake-up for all the lines that wait.
        if (first)
            plat::PostMessage(dialog, kRefusalsQueued, 0, 0);
    });
}

void CLogic::DestroyDialogStandIn() {
    if (dialog_ == plat::kNoWindow)
        return;
    plat::SetWindowMessageRefusalLog(nullptr);
    WriteQueuedRefusals();
    closing_ = true;
    DestroySkinDialog();
    if (dialog_ != plat::kNoWindow)
        plat::DestroyWindow(dialog_);
    dialog_ = plat::kNoWindow;
}

void CLogic::WriteQueuedRefusals() {
    std::vector<std::string> lines;
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(parts_->refusals->mutex);
        lines.swap(parts_->refusals->lines);
        std::swap(dropped, parts_->refusals->dropped);
    }
    for (const std::string& line : lines)
        LogLine(line);
    if (dropped != 0)
        LogLine("Refused window messages: " + std::to_string(dropped) + " more not logged");
}

void CLogic::SetAssistantProcess(uint32_t processId, uint32_t pendingCommand) {
    pendingAssistantCommand_ = pendingCommand;
    assistant_->Set(processId, plat::ProcessStartTime(static_cast<int>(processId)));
}

void CLogic::OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // No message owns what it names: a finished request stays the downloader's until it takes it
    // back (it frees what it posted), a check result is a token of the checker.
    if (closing_)
        return;
    switch (message) {
        case eWindowsMessage_CorvaneInitResult:
            OnAssistantInitResult(wParam, lParam);
            break;
        case eWindowsMessage_CorvaneWorkResult:
            OnAssistantWorkResult(wParam, lParam);
            break;
        case eWindowsMessage_CorvaneNotAdmin:
            ShowMessageBox(107);
            break;
        case eWindowsMessage_ExitRequest:
            OnExitRequest(wParam, lParam);
            break;
        case eWindowsMessage_ClientStartFailed:
            OnClientStartFailed(wParam, lParam);
            break;
        case eWindowsMessage_AddPackageTask:
            ProcessAddPackageTask(wParam);
            break;
        case eWindowsMessage_RangedFetchDone:
            OnRangedFetchDone();
            break;
        case eWindowsMessage_UnpackResult:
            OnUnpackResult(lParam);
            break;
        case eWindowsMessage_CheckResult:
            OnCheckResult(wParam, lParam);
            break;
        case eWindowsMessage_UninstallResult:
            FinishUninstallPage(lParam == 0);
            break;
        case eWindowsMessage_UnpackProgress:
            ShowUnpackProgress(lParam);
            break;
        case eWindowsMessage_UninstallProgress:
            ShowUninstallProgress(lParam);
            break;
        case eWindowsMessage_DownloadData:
            HandleDownloadData();
            break;
        case eWindowsMessage_DownloadDone:
            OnDownloadDone(reinterpret_cast<NetEx::CRequestHttx*>(lParam));
            break;
        case eWindowsMessage_IconTrayCallbackMessage:
            OnTrayIcon(wParam, lParam);
            break;
        case eWindowsMessage_SilentDownloadStop:
            // Any process of the user may post it, as often as it likes; the game's window is
            // searched each time. A stop dropped while the game runs would have been ignored,
            // and the watcher sees the game's end by itself.
            parts_->silentStopPacer.Handle(
                [this] { SetSilentDownload(false); },
                [this](const std::string& line) { LogLine("SetSilentDownload(false): " + line); });
            break;
        case eWindowsMessage_SilentDownloadQuery:
            AnswerSilentDownload();
            break;
        case eWindowsMessage_SilentDownloadShow:
            ShowWindowFromTray();
            break;
        default:
            // WM_COPYDATA and unknown numbers of the range have no handler.
            break;
    }
}

bool CLogic::OnTimer(uint32_t timerId) {
    if (timerId == kTimerWatchAssistant) {
        WatchAssistant();
        return true;
    }
    if (timerId == kTimerWatchSilentClient) {
        WatchClientDuringSilentDownload();
        return true;
    }
    if (timerId == kTimerWatchElevatedUpdate) {
        WatchElevatedUpdate();
        return true;
    }
    if (timerId == kTimerWatchClient) {
        WatchClient();
        return true;
    }
    if (timerId < kTimerNextDataUpdateUrl || timerId > kTimerRetryFile)
        return false;
    // Each retry fires once.
    plat::KillTimer(dialog_, timerId);
    switch (timerId) {
        case kTimerNextDataUpdateUrl:
            TryNextDataUpdateUrl();
            break;
        case kTimerRetryLicense:
            RetryLicenseDownload();
            break;
        case kTimerRetryManifest:
            RetryManifestDownload();
            break;
        default:
            RetryFileDownload();
            break;
    }
    return true;
}
