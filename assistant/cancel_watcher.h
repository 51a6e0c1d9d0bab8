#pragma once
// Watches the pipe for the launcher's cancel request (the value 9) while a command runs, and sets
// the flag the long loops poll. Started after the payload was read, so the pipe is never read by
// two threads at once.
#include <atomic>
#include <thread>

#include "platform/ipc/message_pipe.h"

class CancelWatcher {
public:
    CancelWatcher(plat::MessagePipe& pipe, std::atomic<bool>& cancel);
    ~CancelWatcher();  // stops and joins within one short read
    CancelWatcher(const CancelWatcher&) = delete;
    CancelWatcher& operator=(const CancelWatcher&) = delete;

private:
    void Watch();

    plat::MessagePipe& pipe_;
    std::atomic<bool>& cancel_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
