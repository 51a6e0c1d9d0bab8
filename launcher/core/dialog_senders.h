#pragma once
// Which process may post which private message to the launcher's dialog from outside. A message
// whose wParam or lParam is a pointer into this process is taken only from this process itself:
// from anywhere else it would make the launcher read or free memory of the sender's choosing.
#include <cstdint>
#include <mutex>

struct DialogSenders {
    uint32_t ownUid = 0;
    uint32_t ownPid = 0;
    // The assistant the launcher started; 0 while none runs (its answers are then refused).
    uint32_t assistantPid = 0;
    // When it started (0: unknown, no answer is taken), so that a later process given its id
    // cannot answer for it.
    uint64_t assistantStartTime = 0;
};

// True when the dialog accepts `message` from the process `pid` running as `uid`, which started
// at `senderStartTime` (0: unknown, no such process any more).
bool AcceptDialogSender(uint32_t message, uint32_t uid, uint32_t pid, uint64_t senderStartTime,
                        const DialogSenders& senders);

// The assistant the launcher started, set on the user-interface thread and read by the window
// layer's socket thread.
class StartedAssistant {
public:
    void Set(uint32_t pid, uint64_t startTime) {
        std::lock_guard<std::mutex> lock(mutex_);
        pid_ = pid;
        startTime_ = startTime;
    }
    // Copies the assistant into `senders`.
    void CopyTo(DialogSenders& senders) const {
        std::lock_guard<std::mutex> lock(mutex_);
        senders.assistantPid = pid_;
        senders.assistantStartTime = startTime_;
    }

private:
    mutable std::mutex mutex_;
    uint32_t pid_ = 0;
    uint64_t startTime_ = 0;
};
