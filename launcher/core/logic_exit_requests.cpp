// Exit requests, a client that failed to start, and the tray icon's events.
#include <iostream>

#include "common/log.h"
#include "launcher/core/logic.h"
#include "launcher/core/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "platform/message.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

// The reasons an exit request carries; any other value skips the switch but still goes through the
// checks after it.
enum eExitReason : uintptr_t {
    kExitClientStarted = 0,
    kExitFromTray = 1,
    kExitSilentDownloadFinished = 2,
};

// Tray icon events (lParam of 0xAA5).
constexpr intptr_t kTrayBalloonTimeout = 0x404;
constexpr intptr_t kTrayBalloonClick = 0x405;
constexpr intptr_t kTrayLeftButtonDown = 0x201;
constexpr intptr_t kTrayRightButtonDown = 0x204;

}  // namespace

// Records the event, then decides what happens next. Without a silent download running, the
// launcher exits at once. With one running, it waits until the client was started and exit was
// allowed, unless the client ran the launcher. It then shows the finished balloon if the download
// ended, and otherwise exits. Example: the client starts during a silent download, not run by the
// client, so clientRunning_ is true, exitAllowed_ is false, and the call returns and waits.
void CLogic::OnExitRequest(uintptr_t reason) {
    switch (reason) {
        case kExitClientStarted:
            LogLine("Exit .. runThread");
            clientStartPending_ = false;
            clientRunning_ = true;
            if (headless_)
                std::cout << "Started " << plat::ToUtf8(fullName_) << std::endl;
            break;
        case kExitFromTray:
            LogLine("Exit .. silentDownload");
            exitAllowed_ = true;
            break;
        case kExitSilentDownloadFinished:
            LogLine("Exit .. silentDownload_finish");
            silentDownloadFinished_ = true;
            break;
        default:
            break;
    }
    // A finished silent download counts as permission to exit, so a later kExitClientStarted goes
    // on to the balloon.
    if (silentDownloadFinished_)
        exitAllowed_ = true;
    if (!silentDownloadActive_) {
        Exit();
        return;
    }
    if (!runByClient_ && !(clientRunning_ && exitAllowed_))
        return;  // waits for the missing event
    if (silentDownloadFinished_)
        ShowDownloadFinishedBalloon();
    else
        Exit();
}

// With a silent download running, only that download is switched off and no box is shown.
// Otherwise, when no client process runs, other launchers are asked to stop their silent downloads
// before the error box appears.
void CLogic::OnClientStartFailed() {
    clientStartPending_ = false;
    clientStartFailed_ = true;
    if (silentDownloadActive_) {
        SetSilentDownload(false);
        return;
    }
    if (parts_->values.silentDownload && !ClientProcessRuns())
        AskOtherLaunchersToStopSilentDownload();
    ShowMessageBoxWithFullName(23);
}

void CLogic::AskOtherLaunchersToStopSilentDownload() {
    for (const plat::WindowInfo& window : plat::EnumWindows()) {
        // The own dialog is skipped, so the message reaches only other launcher windows.
        if (window.className == kLauncherDialogClassName && window.handle != dialog_)
            plat::PostMessage(window.handle, eWindowsMessage_SilentDownloadStop, 0, 0);
    }
}

void CLogic::OnTrayIcon(uintptr_t, intptr_t event) {
    switch (event) {
        case kTrayBalloonTimeout:
        case kTrayBalloonClick:
            LogLine(
                "eWindowsMessage_IconTrayCallbackMessage: WM_BALLOONCLICK or WM_BALLOONCLOSE - "
                "exit");
            HideTrayBalloon();
            Exit();
            break;
        case kTrayLeftButtonDown:
            ToggleWindowFromTray();
            break;
        case kTrayRightButtonDown:
            ShowTrayMenu();
            break;
        default:
            break;
    }
}
