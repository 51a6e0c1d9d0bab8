#include "launcher/core/dialog_senders.h"

#include "launcher/core/private_messages.h"
#include "window_system/message.h"

namespace {

// The worker threads, the downloader and the tray post these within the process; several carry
// a pointer (0xA41's result document, 0xA9B's request).
bool IsInProcessMessage(uint32_t message) {
    switch (message) {
        case eWindowsMessage_ExitRequest:
        case eWindowsMessage_ClientStartFailed:
        case eWindowsMessage_UnpackResult:
        case eWindowsMessage_CheckResult:
        case eWindowsMessage_UninstallResult:
        case eWindowsMessage_UnpackProgress:
        case eWindowsMessage_UninstallProgress:
        case eWindowsMessage_DownloadData:
        case eWindowsMessage_DownloadDone:
        case eWindowsMessage_IconTrayCallbackMessage:
            return true;
        default:
            return false;
    }
}

// What the assistant, other launchers and the client send. Everything else (closing the window,
// timers, commands) only ever comes from this process.
bool IsPeerProtocol(uint32_t message) {
    return (message >= eWindowsMessage_First && message <= eWindowsMessage_Last) ||
           message == plat::WM_COPYDATA;
}

bool IsAssistantAnswer(uint32_t message) {
    return message >= eWindowsMessage_CorvaneInitResult &&
           message <= eWindowsMessage_CorvaneNotAdmin;
}

}  // namespace

bool AcceptDialogSender(uint32_t message, uint32_t uid, uint32_t pid, uint64_t senderStartTime,
                        const DialogSenders& senders) {
    if (IsInProcessMessage(message) || !IsPeerProtocol(message))
        return pid == senders.ownPid;
    if (IsAssistantAnswer(message)) {
        // The assistant runs elevated (root) or, when the launcher itself may write, as us.
        // The id alone could be a later process's that was given the id of an ended assistant.
        // The assistant is our child: until we reap it, its id stays its own, ended or not.
        return senders.assistantPid != 0 && pid == senders.assistantPid &&
               senders.assistantStartTime != 0 && senderStartTime == senders.assistantStartTime &&
               (uid == 0 || uid == senders.ownUid);
    }
    // Other launchers (silent download), the client's add-package task and anything else: only
    // processes of the same user.
    return uid == senders.ownUid;
}
