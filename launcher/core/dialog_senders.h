#pragma once
// Which process may post which private message to the launcher's dialog from outside. A message
// whose wParam or lParam is a pointer into this process is taken only from this process itself:
// from anywhere else it would make the launcher read or free memory of the sender's choosing.
#include <cstdint>

struct DialogSenders {
    uint32_t ownUid = 0;
    uint32_t ownPid = 0;
    // The assistant the launcher started; 0 while none runs (its answers are then refused).
    uint32_t assistantPid = 0;
};

// True when the dialog accepts `message` from the process `pid` running as `uid`.
bool AcceptDialogSender(uint32_t message, uint32_t uid, uint32_t pid, const DialogSenders& senders);
