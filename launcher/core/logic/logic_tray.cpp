// The tray icon of a silent download: its tooltip with the progress, its menu and the balloon that
// says the download is done. The icon talks on a thread of its own and reaches this object only
// through messages posted to the dialog.
#include <iostream>

#include "common/log.h"
#include "launcher/core/client/client_command.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "platform/desktop/tray_icon.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "skin/png_image.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

// Sent as wParam for clicks and balloon ends, so the dialog can tell them from menu choices, which
// send the command there instead.
constexpr uintptr_t kTrayIconId = 1;
// Indexes passed to LanguageString for the balloon text and the menu labels.
constexpr int kStringDownloadFinished = 15;
constexpr int kStringShowWindow = 10;
constexpr int kStringHideWindow = 11;
constexpr int kStringExit = 12;
constexpr int kStringPause = 13;
constexpr int kStringResume = 14;
// How long the desktop shows the balloon before it counts as timed out.
constexpr uint32_t kBalloonTimeoutMs = 10000;

// Decodes the launcher's own PNG icon and repacks it 4 bytes at a time, with byte 3 on top, then
// bytes 2, 1 and 0. For example, bytes {0x10,0x20,0x30,0xFF} give 0xFF302010. A failed decode or
// an empty size gives an empty image, and any trailing bytes short of a group of 4 are dropped.
plat::TrayIconImage TrayImage() {
    plat::TrayIconImage image;
    PngImage png;
    if (!png.Decode(OwnIconImage()) || png.width <= 0 || png.height <= 0)
        return image;
    image.width = png.width;
    image.height = png.height;
    image.argb.reserve(size_t(png.width) * size_t(png.height));
    for (size_t at = 0; at + 3 < png.pixels.size(); at += 4) {
        image.argb.push_back(uint32_t(png.pixels[at + 3]) << 24 |
                             uint32_t(png.pixels[at + 2]) << 16 |
                             uint32_t(png.pixels[at + 1]) << 8 | uint32_t(png.pixels[at]));
    }
    return image;
}

}  // namespace

// trayShown_ is set before the icon is made, so after a failed Show it stays true and a repeated
// ShowTrayIcon(true) returns at once.
void CLogic::ShowTrayIcon(bool show) {
    if (show == trayShown_)
        return;
    trayShown_ = show;
    LogLine(show ? "ShowTrayIcon(true);" : "ShowTrayIcon(false);");
    if (!show) {
        parts_->tray.reset();
        return;
    }
    // Only the dialog handle is captured, because the callbacks run on the icon's own thread and
    // must reach this object through posted messages.
    const plat::WindowHandle dialog = dialog_;
    plat::TrayIconCallbacks callbacks;
    callbacks.activated = [dialog] {
        plat::PostMessage(dialog, eWindowsMessage_IconTrayCallbackMessage, kTrayIconId,
                          kTrayLeftButtonDown);
    };
    callbacks.menuCommand = [dialog](uint32_t command) {
        plat::PostMessage(dialog, eWindowsMessage_IconTrayCallbackMessage, command,
                          kTrayMenuChosen);
    };
    callbacks.balloonEnded = [dialog](bool clicked) {
        plat::PostMessage(dialog, eWindowsMessage_IconTrayCallbackMessage, kTrayIconId,
                          clicked ? kTrayBalloonClick : kTrayBalloonTimeout);
    };
    std::string whyNot;
    // The process id in the name keeps the icons of several launchers apart.
    parts_->tray = plat::TrayIcon::Show("launcher-" + std::to_string(plat::OwnProcessId()),
                                        fullName_, TrayImage(), std::move(callbacks), &whyNot);
    if (!parts_->tray) {
        // The download goes on without an icon.
        LogLine("No tray icon: " + whyNot);
        return;
    }
    parts_->tray->SetTooltip(fullName_, std::wstring());
    UpdateTrayMenu();
}

// Rebuilds the whole menu on each call. The show/hide label follows windowVisible_, so a caller
// must change the window first. The pause entry appears only while a download runs.
void CLogic::UpdateTrayMenu() {
    if (!parts_->tray)
        return;
    std::vector<plat::TrayMenuItem> items;
    items.push_back({kTrayCommandShowHide,
                     LanguageString(windowVisible_ ? kStringHideWindow : kStringShowWindow)});
    if (DownloadRuns())
        items.push_back(
            {kTrayCommandPause, LanguageString(downloadPaused_ ? kStringResume : kStringPause)});
    items.push_back({0, std::wstring(), true});
    items.push_back({kTrayCommandExit, LanguageString(kStringExit)});
    parts_->tray->SetMenu(std::move(items));
}

// trayShown_ can be true with no icon object, hence the second check.
void CLogic::SetTrayIconTooltip() {
    if (!trayShown_)
        return;
    LogLine("SetTrayIconTooltip();");
    if (parts_->tray)
        parts_->tray->SetTooltip(fullName_, trayProgressText_);
}

// Hiding the balloon also removes the whole icon and clears trayShown_. Showing it does nothing
// more than log, or print when headless, if there is no icon or the desktop refuses the balloon.
void CLogic::ShowTrayBalloon(bool show) {
    LogLine(show ? "ShowTrayBalloon(true);" : "ShowTrayBalloon(false);");
    if (!show) {
        if (parts_->tray)
            parts_->tray->HideBalloon();
        parts_->tray.reset();
        trayShown_ = false;
        return;
    }
    if (parts_->tray && parts_->tray->ShowBalloon(
                            fullName_, LanguageString(kStringDownloadFinished), kBalloonTimeoutMs))
        return;
    // Nobody can be told: the update waits for the game to close, as it does behind a balloon.
    LogLine("No balloon: the launcher waits for the client to close");
    if (headless_)
        std::cout << "The update is downloaded: it is applied once the game has closed"
                  << std::endl;
}

void CLogic::ShowDownloadFinishedBalloon() {
    ShowTrayBalloon(true);
}

void CLogic::HideTrayBalloon() {
    ShowTrayBalloon(false);
}

// The window changes first, so the menu label is rebuilt to match it.
void CLogic::ToggleWindowFromTray() {
    ShowMainWindow(!windowVisible_);
    UpdateTrayMenu();
}

void CLogic::ShowWindowFromTray() {
    ShowTrayIcon(false);
    ShowMainWindow(true);
}

// Exit is posted rather than called, so the dialog's message loop handles it like any other exit
// request.
void CLogic::OnTrayMenuCommand(uint32_t command) {
    switch (command) {
        case kTrayCommandExit:
            plat::PostMessage(dialog_, eWindowsMessage_ExitRequest, 1, 0);
            break;
        case kTrayCommandPause:
            ToggleDownloadPause();
            break;
        case kTrayCommandShowHide:
            ToggleWindowFromTray();
            break;
        default:
            break;
    }
}

bool CLogic::DownloadRuns() const {
    return downloadRunning_;
}

// Resuming sends the file request that was held back during the pause. UpdateProgress(0) and the
// menu rebuild then show the new state.
void CLogic::ToggleDownloadPause() {
    downloadPaused_ = !downloadPaused_;
    LogLine(downloadPaused_ ? "Download pause" : "Download resume");
    if (!downloadPaused_ && fileRequestHeld_) {
        fileRequestHeld_ = false;
        RequestNextItem();
    }
    UpdateProgress(0);
    UpdateTrayMenu();
}
