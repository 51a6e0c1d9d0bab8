// Steps of the update cycle, the tray, the silent download, the unpacker,
// the checker and the uninstall flow that the message handlers call. Those subsystems are not
// built yet: each step logs that it was reached and leaves the launcher as it is.
#include <cinttypes>
#include <cstdio>

#include "common/buffer.h"
#include "common/log.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "window_system/window.h"

namespace {

std::string Numbered(const char* step, int64_t value) {
    return std::string(step) + " " + std::to_string(value);
}

}  // namespace

void CLogic::LogUnpackerPath() {
    LogLine("Unpack path: " + plat::ToUtf8(installFolder_));
}

void CLogic::HandleDownloadData() {
    if (parts_->downloader)
        parts_->downloader->HandleProgress();
}

void CLogic::EndAtMissingStep(const std::string& step) {
    LogLine(step + ": not available, the run ends");
    if (headless_) {
        // The job was not done: a script must not take this run for a success.
        ReportHeadlessFailure(step + ": not available");
    }
    Exit();
}

void CLogic::OnLicenseReceived() {
    // The terms page shows the text once the check is ready; the cycle goes on meanwhile.
    LogLine("License Ready");
    if (wizard_ && termsShown_) {
        // The terms again, in the language the player just chose.
        wizard_->ReplaceTerms(licenseText_);
        return;
    }
    StartUpdateCycle();
}

void CLogic::OnKbProgress(int64_t, int64_t) {}

void CLogic::SaveAndInstallKb(CBuffer& data) {
    LogLine(Numbered("Operating-system update received: not available, bytes", data.GetLength()));
}

void CLogic::OnLauncherReceived(CBuffer& data) {
    LogLine(Numbered("New launcher received: not available, bytes", data.GetLength()));
}
