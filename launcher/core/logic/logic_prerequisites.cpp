// Whether the installed client can start on this system: checked when an update run starts (the
// player is told, and the update goes on: it may bring what is missing) and before each start of
// the game (which is not started when something is missing).
#include <iostream>

#include "launcher/core/client/client_command.h"
#include "launcher/core/headless_progress.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/install/client_prerequisites.h"
#include "platform/text/text.h"

ClientPrerequisites CLogic::CheckClientPrerequisitesHere() {
    const LauncherConfig& values = parts_->values;
    const std::filesystem::path program = ClientExecutablePath(installFolder_, values.processName);
    ClientPrerequisites result =
        CheckClientPrerequisites(program, std::filesystem::path(plat::ToUtf8(installFolder_)),
                                 values.requiredPackages, values.fullName);
    for (const std::string& line : result.logLines)
        LogLine(line);
    return result;
}

bool CLogic::CheckClientPrerequisitesAtStart() {
    if (runMode_ != rmUpdate || installFolder_.empty() || parts_->values.processName.empty())
        return true;
    const ClientPrerequisites result = CheckClientPrerequisitesHere();
    if (result.ready)
        return true;
    if (wizard_) {
        runtimePresent_ = false;
        ShowBox(plat::FromUtf8(result.problem), wiz::kPurposeRuntimeUpdate, wiz::kBoxTypeOk);
        return false;
    }
    std::cerr << TerminalLine(result.problem) << std::endl;
    return true;
}

void CLogic::RefuseClientStart(const std::string& problem) {
    LogLine("Client start refused: the client misses a part of this system");
    clientStartPending_ = false;
    clientStartFailed_ = true;
    const std::wstring text = plat::FromUtf8(problem);
    if (silentDownloadActive_) {
        // The update goes on in the open; the player learns why the game did not come up.
        SetSilentDownload(false);
        ShowBox(text, wiz::kPurposeDefault, wiz::kBoxTypeOk, true);
        return;
    }
    if (parts_->values.silentDownload && !ClientProcessRuns())
        NotifyOtherLaunchers(0);
    ShowMessageBoxText(text);
}
