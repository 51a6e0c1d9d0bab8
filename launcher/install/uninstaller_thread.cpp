#include "launcher/install/uninstaller_thread.h"

#include "launcher/core/private_messages.h"
#include "window_system/message.h"

namespace {

// The owner going away does not wait for a large folder; the worker holds what it uses.
constexpr uint32_t kStopLimitMs = 1000;

}  // namespace

CUninstallerThread::~CUninstallerThread() {
    Stop(kStopLimitMs);
}

bool CUninstallerThread::Start(uint32_t window, const GuestUninstallParams& params,
                               std::function<void(const std::string&)> log) {
    if (thread_.IsAttached())
        return false;
    cancel_->store(false);
    std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    return thread_.Start("uninstaller", [window, params, cancel, log] {
        GuestUninstallHooks hooks;
        hooks.cancel = cancel.get();
        hooks.log = log;
        hooks.progress = [window](int percent) {
            plat::PostMessage(window, eWindowsMessage_UninstallProgress, 0, percent);
        };
        const bool ok = RemoveGuestInstallation(params, hooks);
        plat::PostMessage(window, eWindowsMessage_UninstallResult, 0, ok ? 0 : 1);
    });
}

bool CUninstallerThread::Stop(uint32_t milliseconds) {
    cancel_->store(true);
    return thread_.Join(milliseconds);
}
