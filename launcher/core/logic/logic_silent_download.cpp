// The silent download: a starting launcher asks the other launchers of its program what they do,
// an update downloads in the background while the game runs, and the downloaded files are applied
// only once the game has closed.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "common/log.h"
#include "launcher/core/client/client_window.h"
#include "launcher/core/launcher_peers.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/core/silent_download_mode.h"
#include "launcher/install/kill_processes.h"
#include "platform/files/file.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/threads/named_mutex.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSilentMarkerFile = "silent.dat";
// How long a starting launcher waits for another one to finish its start.
constexpr uint32_t kStartLockWaitMs = 15000;
constexpr uint32_t kSilentClientWatchMs = 1000;
// After the uninstall has asked the launchers to end, before the files go.
constexpr int kAfterNotifyPauseMs = 100;

}  // namespace

ClientWindowQuery CLogic::ClientQuery() const {
    ClientWindowQuery query;
    query.className = parts_->values.windowClassName;
    query.shortName = parts_->values.shortName;
    return query;
}

bool CLogic::LaunchesFreely() const {
    return debugMode_ || parts_->config.multiRun;
}

void CLogic::DecideSilentDownloadMode() {
    silentDownloadMode_ = sdmFull;
    const fs::path program = plat::OwnExecutablePath();
    // Launchers of one program decide one after another: each sees the windows of those that
    // decided before it.
    parts_->startLock = plat::NamedMutex::Create(LauncherStartLockName(program), false);
    if (parts_->startLock && !parts_->startLock->Acquire(kStartLockWaitMs))
        LogLine("Another launcher of this program did not finish its start in time");

    int counted = 0;
    for (int pid : OtherLaunchersOf(program)) {
        std::vector<plat::WindowHandle> windows;
        for (const plat::WindowInfo& window : plat::EnumWindows()) {
            if (window.processId == static_cast<uint32_t>(pid) &&
                window.className == kLauncherDialogClassName)
                windows.push_back(window.handle);
        }
        // A launcher without its window is still starting (it waits for this one) or ending.
        if (windows.empty())
            continue;
        if (counted == 0) {
            otherLauncherPid_ = pid;
            otherLauncherNotSilent_ = true;
            LogLine("Searching for launcher windows...");
            for (plat::WindowHandle window : windows)
                OnEnumSilentDownloadLauncherWindow(window);
            // One that ended while it was asked (a launcher handing over to its successor) is
            // gone, not busy.
            if (std::none_of(windows.begin(), windows.end(), plat::IsWindow))
                continue;
        }
        ++counted;
    }
    if (runMode_ == rmUninstaller || restart_ || counted == 0)
        silentDownloadMode_ = sdmFull;
    else if (counted == 1 && !otherLauncherNotSilent_ && parts_->values.silentDownload)
        silentDownloadMode_ = sdmRun;
    else
        silentDownloadMode_ = sdmExit;
    LogLine(std::string("SilentDownloadMode == ") + SilentDownloadModeName(silentDownloadMode_));
}

void CLogic::OnEnumSilentDownloadLauncherWindow(plat::WindowHandle window) {
    std::optional<bool> silent = AskLauncherWindow(
        otherLauncherPid_, window, [this](const std::string& line) { LogLine(line); });
    // No answer leaves the other launcher taken as working in the foreground.
    if (silent)
        otherLauncherNotSilent_ = !*silent;
}

void CLogic::FinishStart() {
    if (parts_->startLock) {
        parts_->startLock->Release();
        parts_->startLock.reset();
    }
}

void CLogic::AnswerSilentDownload() {
    parts_->questionAnswerer.Answer(silentDownloadActive_,
                                    [this](const std::string& line) { LogLine(line); });
}

bool CLogic::NotifyOtherLaunchers(int mode) {
    if (mode == 0) {
        if (!parts_->values.silentDownload)
            return true;
        for (int pid : OtherLaunchersOf(plat::OwnExecutablePath())) {
            for (plat::WindowHandle window : TopLevelWindowsOf(pid))
                plat::PostMessage(window, eWindowsMessage_SilentDownloadStop, 0, 0);
        }
        return true;
    }
    // The launchers of the installation being removed: they show themselves, then they end.
    const fs::path installed = fs::path(plat::ToUtf8(installFolder_)) / kLauncherFileName;
    for (int pid : OtherLaunchersOf(installed)) {
        for (plat::WindowHandle window : TopLevelWindowsOf(pid)) {
            intptr_t ignored = 0;
            plat::SendMessageTimeout(window, eWindowsMessage_SilentDownloadShow, 0, 0,
                                     kLauncherQuestionLimitMs, &ignored);
        }
    }
    if (!KillProcessesOf(installed.string()))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterNotifyPauseMs));
    return true;
}

void CLogic::ShowMainWindow(bool show) {
    windowVisible_ = show;
    if (dialog_ != plat::kNoWindow)
        plat::ShowWindow(dialog_, show);
}

void CLogic::SetSilentDownload(bool on) {
    if (!parts_->values.silentDownload || on == silentDownloadActive_)
        return;
    LogLine(on ? "SetSilentDownload(true);" : "SetSilentDownload(false);");
    const bool byClient = runByClient_ && !runByClientCritical_;
    if (on) {
        silentDownloadActive_ = true;
        if (!byClient) {
            const plat::WindowHandle clientWindow = FindClientWindow(ClientQuery(), log_);
            if (LaunchesFreely() || clientWindow == plat::kNoWindow)
                StartClient(false);
            else
                ActivateClientWindow(clientWindow, ClientQuery(), log_);
        }
        ShowTrayIcon(true);
        ShowMainWindow(false);
        if (headless_)
            std::cout << "The game is running: the update downloads now and is applied once the "
                         "game has closed"
                      << std::endl;
        plat::SetTimer(dialog_, kTimerWatchSilentClient, kSilentClientWatchMs);
        return;
    }

    // Once the watcher saw the client's process end, a window of the client's class belongs to
    // another installation's game: it neither holds our files nor keeps the update waiting.
    const plat::WindowHandle clientWindow =
        clientEndedDuringSilentDownload_ ? plat::kNoWindow : FindClientWindow(ClientQuery(), log_);
    if (clientWindow != plat::kNoWindow && !LaunchesFreely())
        ActivateClientWindow(clientWindow, ClientQuery(), log_);
    // A launcher whose client is still there hands the kept files to a fresh start of its own
    // (which applies them once the client has gone).
    if ((clientWindow != plat::kNoWindow || runByClient_) && exitAllowed_ &&
        !clientEndedDuringSilentDownload_) {
        silentDownloadActive_ = false;
        ShowTrayBalloon(false);
        if (parts_->unpacker)
            parts_->unpacker->FlushFileParts();
        RestartLauncher(plat::ToUtf8(installFolder_), kLauncherFileName, {L"/restart"});
        return;
    }
    if (runByClient_)
        runByClientCritical_ = true;
    // The kept files replace the game's only once it has ended, window or not.
    if (silentDownloadMode_ != sdmFull ||
        (clientWindow != plat::kNoWindow && !clientStartFailed_) || clientStartPending_ ||
        ClientProcessRuns()) {
        LogLine("  .. ignore");
        return;
    }
    silentDownloadActive_ = false;
    silentDownloadLeft_ = true;
    plat::KillTimer(dialog_, kTimerWatchSilentClient);
    LogLine(clientStartFailed_ ? "  .. run client error, setUnpack()" : "  .. setUnpack()");
    ShowTrayIcon(false);
    if (!headless_)
        ShowMainWindow(true);
    // Once the kept files are applied, a download that had ended reports its end again.
    if (parts_->unpacker)
        parts_->unpacker->setUnpack();
}

void CLogic::WatchClientDuringSilentDownload() {
    if (!silentDownloadActive_ || closing_) {
        plat::KillTimer(dialog_, kTimerWatchSilentClient);
        return;
    }
    if (clientStartPending_ || ClientProcessRuns())
        return;
    LogLine("The client has ended: the downloaded files are applied now");
    // The player closed the game: the update is applied and the run ends, without starting the
    // game again.
    clientEndedDuringSilentDownload_ = true;
    SetSilentDownload(false);
}

// The run check before a download: whether the game may go on running while the update downloads,
// and what this launcher does when another one downloads already. False when it ended the step.
bool CLogic::SilentDownloadRunCheck() {
    CCheckerThread& checker = *parts_->checker;
    bool canRun = checker.UpToDate() && !runByClientCritical_;
    std::wstring blocker = checker.RunBlocker();
    const bool byClient = runByClient_ && !runByClientCritical_;
    if (byClient && newLauncherNeeded_) {
        LogLine("  .. runByClient - new launcher available, exit");
        Exit();
        return false;
    }
    const plat::WindowHandle clientWindow = FindClientWindow(ClientQuery(), log_);
    std::error_code missing;
    const fs::path marker = fs::path(plat::ToUtf8(installFolder_)) / kSilentMarkerFile;
    if (fs::exists(fs::symlink_status(marker, missing))) {
        if (ClientProcessRuns() && !restart_) {
            if (silentDownloadMode_ == sdmFull)
                silentDownloadMode_ = sdmRun;
        } else {
            canRun = false;
            if (restart_)
                blocker = L"run blocker: [silent restart]";
        }
    }
    LogLine(std::string("bCanRun = ") + (canRun ? "true" : "false"));
    if (!canRun)
        LogLine("  .. " + plat::ToUtf8(blocker));

    bool queueEmpty = true;
    {
        plat::CriticalSectionLock hold(parts_->queue->lock);
        queueEmpty = parts_->queue->items.empty();
    }
    switch (silentDownloadMode_) {
        case sdmRun:
            if (canRun && !byClient) {
                if (LaunchesFreely() || clientWindow == plat::kNoWindow) {
                    PressRestartButton();
                    return false;
                }
                ActivateClientWindow(clientWindow, ClientQuery(), log_);
                Exit();
                return false;
            }
            if (!(canRun && byClient && clientWindow != plat::kNoWindow))
                NotifyOtherLaunchers(0);
            if (headless_ && !canRun)
                ReportHeadlessFailure(
                    "Another launcher downloads the update: it is applied once the game has "
                    "closed");
            Exit();
            return false;
        case sdmFull:
            if (canRun) {
                if (!queueEmpty)
                    SetSilentDownload(true);
                return true;
            }
            if (!ClientProcessRuns())
                return true;
            if (runByClient_) {
                SetSilentDownload(true);
                return true;
            }
            if (queueEmpty)
                return true;
            EndWhileTheClientRuns();
            return false;
        default:
            return true;
    }
}
