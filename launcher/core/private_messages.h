#pragma once
// Private window messages. Several cross process boundaries (the assistant, the client and other
// launchers post them), so the numbers are fixed.
#include <cstdint>

#include "common/assistant_codes.h"

enum eWindowsMessage : uint32_t {
    eWindowsMessage_First = kMessageInitResult,
    eWindowsMessage_CorvaneInitResult = kMessageInitResult,
    eWindowsMessage_CorvaneWorkResult = kMessageWorkResult,
    eWindowsMessage_CorvaneNotAdmin = kMessageNotAdmin,
    eWindowsMessage_ExitRequest = 0x9DC,
    eWindowsMessage_ClientStartFailed = 0x9DD,
    eWindowsMessage_AddPackageTask = 0xA0E,
    eWindowsMessage_UnpackResult = 0xA40,
    eWindowsMessage_CheckResult = 0xA41,
    eWindowsMessage_UninstallResult = 0xA42,
    eWindowsMessage_UnpackProgress = 0xA43,
    eWindowsMessage_RangedFetchDone = 0xA45,
    eWindowsMessage_UninstallProgress = 0xA44,
    eWindowsMessage_DownloadData = 0xA9A,
    eWindowsMessage_DownloadDone = 0xA9B,
    eWindowsMessage_IconTrayCallbackMessage = 0xAA5,
    eWindowsMessage_SilentDownloadStop = 0xAAE,
    eWindowsMessage_SilentDownloadQuery = 0xAAF,
    eWindowsMessage_SilentDownloadShow = 0xAB0,
    eWindowsMessage_Last = 0xB08,
};

// Class of the launcher's main dialog: other launchers find it to post the silent-download
// messages.
constexpr const wchar_t* kLauncherDialogClassName = L"LauncherMainDialog";

// Messages this launcher posts to a client window.
enum eClientMessage : uint32_t {
    eClientMessage_AddPackageResult = 0xA72,
    eClientMessage_DownloadFinished = 0xA73,
};
// lParam of eClientMessage_AddPackageResult: the task pipe is taken, or the client is not served.
enum eClientPipeState : intptr_t { kClientPipeReady = 0, kClientPipeUnavailable = 1 };
// lParam of eClientMessage_DownloadFinished.
enum eClientTaskResult : intptr_t { kTaskUnreadable = 1, kTaskLauncherEnds = 2, kTaskDone = 3 };

// Timers of the main dialog set by the retry logic; each fires once.
enum eLogicTimer : uint32_t {
    kTimerNextDataUpdateUrl = 2222,
    kTimerRetryLicense = 2223,
    kTimerRetryManifest = 2224,
    kTimerRetryFile = 2225,
    // Download run mode: looks every second whether the ordering client is still there.
    kTimerWatchClient = 2230,
    // Looks whether the started assistant ended before it answered.
    kTimerWatchAssistant = 2231,
    // Looks whether root's update of the installation ended.
    kTimerWatchElevatedUpdate = 2232,
    // During a silent download: looks every second whether the client has ended.
    kTimerWatchSilentClient = 2233,
};

// The tray icon's events: lParam of eWindowsMessage_IconTrayCallbackMessage (wParam: the icon id,
// or the chosen item for kTrayMenuChosen).
enum eTrayEvent : intptr_t {
    kTrayLeftButtonDown = 0x201,
    kTrayRightButtonDown = 0x204,
    kTrayMenuChosen = 0x111,
    kTrayBalloonTimeout = 0x404,
    kTrayBalloonClick = 0x405,
};
// Items of the tray icon's menu.
enum eTrayCommand : uint32_t {
    kTrayCommandExit = 0x8005,
    kTrayCommandPause = 0x8006,
    kTrayCommandShowHide = 0x8007,
};
