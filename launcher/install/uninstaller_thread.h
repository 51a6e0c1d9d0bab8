#pragma once
// The worker that removes a guest installation beside the window thread. It reports to the main
// window only by posted messages: 0xA44 with the percentage, then 0xA42 with 0 on success.
#include <atomic>
#include <cstdint>
#include <memory>

#include "launcher/install/guest_uninstall.h"
#include "platform/threads/thread.h"

class CUninstallerThread {
public:
    CUninstallerThread() = default;
    ~CUninstallerThread();
    CUninstallerThread(const CUninstallerThread&) = delete;
    CUninstallerThread& operator=(const CUninstallerThread&) = delete;

    // false when one runs already. log, when given, is called on the worker thread.
    bool Start(uint32_t window, const GuestUninstallParams& params,
               std::function<void(const std::string&)> log = {});
    // Sets the cancel flag (tested between files) and waits up to the limit; true when it ended.
    bool Stop(uint32_t milliseconds);

private:
    // Shared with the worker, which may outlive a timed-out stop.
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    plat::Thread thread_;
};
