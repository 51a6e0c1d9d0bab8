// The download run mode: a running client orders extra packages over its pipe, one task at a
// time; each task runs the check, the download and the unpacking of its packages and is answered
// with 0xA73.
#include <string>
#include <vector>

#include "common/log.h"
#include "launcher/core/client/client_tasks.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/update/installed_lists.h"
#include "platform/ipc/message_pipe.h"
#include "platform/text/text.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window.h"

namespace {

constexpr uint32_t kClientPipeBusyWaitMs = 10000;
// The client writes the task before it posts 0xA0E, so the message is there or on its way.
constexpr uint32_t kClientTaskReadMs = 2000;
constexpr uint32_t kClientWatchMs = 1000;

std::string TaskNumber(uintptr_t id) {
    return std::to_string(static_cast<uint64_t>(id));
}

}  // namespace

void CLogic::ConnectClientPipe() {
    const std::string name = "\\\\.\\pipe\\launcher_" + std::to_string(clientWindow_);
    LogLine("Init pipe: " + name, false);
    // Only the process that owns the client window named on the command line may be the peer.
    uint32_t owner = 0;
    if (clientWindow_ != plat::kNoWindow)
        plat::GetWindowThreadProcessId(clientWindow_, &owner);
    plat::PipeStatus status = plat::PipeStatus::NotFound;
    if (owner != 0) {
        plat::PipePeer peer = plat::SameUserPeer();
        peer.pid = owner;
        parts_->clientPipe = plat::ConnectPipe(name, peer, kClientPipeBusyWaitMs, &status);
    }
    if (!parts_->clientPipe) {
        plat::PostMessage(clientWindow_, eClientMessage_AddPackageResult, dialog_,
                          kClientPipeUnavailable);
        LogLine(" .. fail");
        const std::string why = owner == 0 ? "no client window" : plat::PipeStatusText(status);
        LogLine("  .. " + why);
        if (headless_)
            ReportHeadlessFailure("Client pipe " + name + ": " + why);
        Exit();
        return;
    }
    if (wizard_)
        wizard_->ShowFirstPage(6);
    parts_->clientTasks.ClearLoaded();
    plat::PostMessage(clientWindow_, eClientMessage_AddPackageResult, dialog_, kClientPipeReady);
    LogLine(" .. ok");
    // A client that goes away orders nothing more: the run then ends instead of waiting forever.
    plat::SetTimer(dialog_, kTimerWatchClient, kClientWatchMs);
}

void CLogic::ProcessAddPackageTask(uintptr_t taskId) {
    if (runMode_ != rmDownload || !parts_->clientPipe) {
        LogLine("Add package task " + TaskNumber(taskId) + " ignored: no client pipe");
        return;
    }
    if (taskId == 0) {
        if (!parts_->clientTaskRunning)
            StartCheck();
        return;
    }
    std::vector<uint8_t> message;
    const plat::PipeStatus read =
        parts_->clientPipe->Read(message, kMaxClientTaskBytes, kClientTaskReadMs);
    ClientTaskText task;
    std::string why;
    if (read != plat::PipeStatus::Ok || !DecodeClientTask(message, task, why)) {
        LogLine("Task " + TaskNumber(taskId) + " cannot be read: " +
                (read != plat::PipeStatus::Ok ? plat::PipeStatusText(read) : why));
        plat::PostMessage(clientWindow_, eClientMessage_DownloadFinished, taskId, kTaskUnreadable);
        return;
    }
    ClientTaskQueue& tasks = parts_->clientTasks;
    std::set<std::string> packages = tasks.NotLoaded(task.names);
    const std::string text = plat::ToUtf8(task.text);
    if (packages.empty()) {
        LogLine("New task received: " + text + ", (already loaded, skip)");
        plat::PostMessage(clientWindow_, eClientMessage_DownloadFinished, taskId, kTaskDone);
        if (tasks.Empty())
            plat::PostMessage(dialog_, eWindowsMessage_AddPackageTask, 0, 0);
        return;
    }
    tasks.Queue(ClientTask{taskId, task.text, std::move(packages)});
    LogLine("New task received: " + text);
    if (!parts_->clientTaskRunning)
        StartCheck();
}

bool CLogic::ConfigureClientTaskCheck(CCheckerThread& checker) {
    if (parts_->clientTaskRunning)
        return false;
    ClientTaskQueue& tasks = parts_->clientTasks;
    if (tasks.Empty()) {
        LogLine("Wait task for download");
        // The first wait: the manifest is in, so the client can be told that tasks are taken.
        if (!parts_->clientPipe)
            OnServerInfoReady();
        return false;
    }
    checker.ConfigurePackagesOnly(plat::ToUtf8(installFolder_), parts_->manifestText, parts_->queue,
                                  tasks.Front().packages, dialog_);
    parts_->clientTaskRunning = true;
    return true;
}

void CLogic::FinishClientTask() {
    ClientTaskQueue& tasks = parts_->clientTasks;
    parts_->clientTaskRunning = false;
    if (tasks.Empty()) {
        LogLine("Finished task: none was running");
        return;
    }
    const ClientTask done = tasks.FinishFront();
    // Kept with the installation, so that later updates verify these packages instead of
    // cleaning their files away.
    std::string why;
    if (!AddAdditionalPackages(plat::ToUtf8(installFolder_), done.packages, why) || !why.empty())
        LogLine(std::string(kAddPkgFileName) + ": " + why);
    plat::PostMessage(clientWindow_, eClientMessage_DownloadFinished, done.id, kTaskDone);
    if (wizard_)
        wizard_->ShowFirstPage(6);
    plat::PostMessage(dialog_, eWindowsMessage_AddPackageTask, 0, 0);
}

void CLogic::WatchClient() {
    if (closing_ || !parts_->clientPipe)
        return;
    if (plat::IsWindow(clientWindow_) && !parts_->clientPipe->PeerClosed())
        return;
    plat::KillTimer(dialog_, kTimerWatchClient);
    LogLine("The client closed its pipe: the download run ends");
    Exit();
}
