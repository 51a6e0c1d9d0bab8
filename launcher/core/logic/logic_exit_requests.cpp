// Exit requests, a client that failed to start, and the tray icon's events.
#include <iostream>

#include "common/log.h"
#include "launcher/core/client/client_start.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "platform/text/text.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

// These are the reason values carried by an exit request; any other value only runs the decision
// below again.
enum eExitReason : uintptr_t {
    kExitClientStarted = 0,
    kExitFromTray = 1,
    kExitSilentDownloadFinished = 2,
};

}  // namespace

// Each request first records its event in the flags and then decides. Without an active silent
// download, every request ends the launcher. With one, it waits until the client launched it, or
// until the client runs and exit is allowed.
void CLogic::OnExitRequest(uintptr_t reason, intptr_t detail) {
    switch (reason) {
        case kExitClientStarted:
            LogLine("Exit .. runThread");
            if (detail == kClientShowedWindow)
                LogLine("  .. the client showed its window");
            else if (detail == kClientStillRunning)
                LogLine("  .. the client did not signal and still runs: it is left running");
            // From here the client counts as running, which the silent download's exit condition
            // below needs.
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
    // A finished silent download counts as permission to exit. For example, the client start
    // arrives first, with exit not allowed and no launch by the client, so it returns. A later
    // tray exit sets the permission while the client is running and the download is unfinished, so
    // the launcher exits.
    if (silentDownloadFinished_)
        exitAllowed_ = true;
    if (!silentDownloadActive_) {
        Exit();
        return;
    }
    if (!runByClient_ && !(clientRunning_ && exitAllowed_))
        return;  // waits for the missing event
    // The balloon's timeout or click then ends the launcher in OnTrayIcon.
    if (silentDownloadFinished_) {
        ShowDownloadFinishedBalloon();
        return;
    }
    if (headless_)
        ReportHeadlessFailure(
            "The download was ended before it finished: the update is not applied");
    Exit();
}

// During a silent download, a failed start only turns the silent download off and shows no message
// box. Otherwise the reason picks the message, and an unknown reason falls back to text 23 with
// the full name.
void CLogic::OnClientStartFailed(uintptr_t reason, intptr_t exitCode) {
    clientStartPending_ = false;
    clientStartFailed_ = true;
    if (silentDownloadActive_) {
        SetSilentDownload(false);
        return;
    }
    if (parts_->values.silentDownload && !ClientProcessRuns())
        NotifyOtherLaunchers(0);
    // The path named in the messages is the install folder joined with the configured process
    // name.
    const std::wstring program = installFolder_ + L"/" + plat::FromUtf8(parts_->values.processName);
    switch (reason) {
        case kClientProgramMissing:
            LogLine("Client start failed: the program is missing");
            ShowMessageBoxText(fullName_ + L" cannot start: its program " + program +
                               L" is missing. Start the launcher again to repair the "
                               L"installation; if the program is still missing, tell the game's "
                               L"publisher.");
            return;
        case kClientProgramNotStarted:
            LogLine("Client start failed: the program could not be started");
            ShowMessageBoxText(fullName_ + L" cannot start: the system refused to start " +
                               program + L" (is it an executable program for this system?).");
            return;
        case kClientEndedEarly:
            LogLine("Client start failed: the client ended with code " + std::to_string(exitCode));
            ShowMessageBoxText(fullName_ + L" ended (exit code " + std::to_wstring(exitCode) +
                               L") before it came up. See the game's own log for the reason.");
            return;
        default:
            ShowMessageBoxWithFullName(23);
            return;
    }
}

// The event comes in lParam, and for a menu choice the command comes in wParam. A balloon's end
// closes the launcher unless the silent download was already left.
void CLogic::OnTrayIcon(uintptr_t iconOrCommand, intptr_t event) {
    switch (event) {
        case kTrayBalloonTimeout:
        case kTrayBalloonClick:
            // The icon may have reported its balloon's end just before the silent download was
            // left: the kept files are being applied now, and ending would cut that short.
            if (silentDownloadLeft_) {
                LogLine("The balloon ended after the silent download: the update goes on");
                break;
            }
            LogLine(
                "eWindowsMessage_IconTrayCallbackMessage: WM_BALLOONCLICK or WM_BALLOONCLOSE - "
                "exit");
            HideTrayBalloon();
            // The kept files wait for the next start once the game has closed.
            if (headless_ && silentDownloadActive_)
                ReportHeadlessFailure(
                    "The update is downloaded but not applied: the launcher applies it at its "
                    "next start once the game has closed");
            Exit();
            break;
        case kTrayLeftButtonDown:
            ToggleWindowFromTray();
            break;
        case kTrayMenuChosen:
            OnTrayMenuCommand(static_cast<uint32_t>(iconOrCommand));
            break;
        default:
            break;
    }
}
