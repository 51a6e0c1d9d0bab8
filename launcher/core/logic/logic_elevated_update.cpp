// A standard installation belongs to root: its users have root update it, through the
// installation's own launcher run elevated, and then go on without writing anything into it.
#include "common/log.h"
#include "common/machine_registry_names.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/core/root_update_target.h"
#include "launcher/core/run_mode.h"
#include "launcher/core/self_replacement.h"
#include "launcher/install/assistant_start.h"
#include "platform/process/process_identity.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"
#include "window_system/timer.h"

namespace {

constexpr uint32_t kElevatedUpdateWatchMs = 250;

}  // namespace

void CLogic::StartElevatedUpdate() {
    const std::string folder = plat::ToUtf8(installFolder_);
    const std::string launcher = folder + "/" + kLauncherFileName;
    // Root's run takes the folder's lock itself.
    parts_->folderLock.Release();
    parts_->launcherBeforeRoot = InstalledLauncherIdentity(folder);
    LogLine("Update by root: " + launcher);
    int error = 0;
    std::optional<plat::ProcessHandle> process =
        plat::SpawnProcess({kElevationProgram, launcher}, folder, &error);
    if (!process) {
        LogLine("  .. " + std::string(kElevationProgram) +
                " could not start: " + plat::SystemErrorText(error));
        ShowMessageBoxText(L"The update by the administrator could not start: " +
                           plat::FromUtf8(plat::SystemErrorText(error)));
        return;
    }
    parts_->elevatedUpdate = std::move(*process);
    plat::SetTimer(dialog_, kTimerWatchElevatedUpdate, kElevatedUpdateWatchMs);
}

void CLogic::WatchElevatedUpdate() {
    std::optional<plat::ProcessHandle>& process = parts_->elevatedUpdate;
    if (process && !process->Wait(0))
        return;
    plat::KillTimer(dialog_, kTimerWatchElevatedUpdate);
    const int code = process ? process->ExitCode().value_or(-1) : -1;
    process.reset();
    OnElevatedUpdateDone(code);
}

void CLogic::OnElevatedUpdateDone(int exitCode) {
    if (closing_)
        return;
    if (exitCode == 0 && parts_->launcherBeforeRoot &&
        InstalledLauncherIdentity(plat::ToUtf8(installFolder_)) != parts_->launcherBeforeRoot) {
        // This process still runs the launcher that root's run replaced: only a new start runs
        // the new one, which then updates the game.
        LogLine("Update by root .. OK, the launcher was replaced");
        ShowMessageBoxText(
            L"The administrator's update has replaced the launcher: start the "
            L"launcher again to update the game.");
        return;
    }
    if (exitCode == 0) {
        LogLine("Update by root .. OK");
        rootUpdated_ = true;
        // The check that follows finds the installation up to date and writes nothing.
        if (runMode_ == rmInstall) {
            if (parts_->checker)
                parts_->checker->Continue();
        } else {
            StartWork();
        }
        return;
    }
    LogLine("Update by root .. Fail, exit code " + std::to_string(exitCode));
    if (exitCode == kElevationDismissed || exitCode == kElevationNotAuthorized)
        ShowMessageBoxText(L"The update needs the administrator's approval, which was not given");
    else
        ShowMessageBoxText(L"The update by the administrator failed (exit code " +
                           std::to_wstring(exitCode) + L")");
}

bool CLogic::MayUpdateElevated() {
    if (!elevatedUpdate_)
        return true;
    std::string why;
    if (runMode_ != rmUpdate || guest_)
        why = "this launcher does not belong to a standard installation";
    else
        why = WhyRootMayNotUpdate(plat::FromUtf8(parts_->config.regPath),
                                  plat::ToUtf8(installFolder_),
                                  env_.executablePath.filename().string());
    if (why.empty()) {
        // What root writes into the installation belongs to its install group, as what root
        // installed does (the group may have been changed since).
        const std::optional<uint32_t> group =
            InstallGroupId(plat::FromUtf8(parts_->config.regPath));
        if (!group || !plat::UseGroupForNewFiles(*group))
            LogLine("Elevated update: the install group is not used: " +
                    std::string(group ? "it cannot be taken" : "no such group"));
        return true;
    }
    LogLine("Elevated update refused: " + why);
    ShowMessageBoxText(L"This installation cannot be updated by the administrator: " +
                       plat::FromUtf8(why));
    return false;
}
