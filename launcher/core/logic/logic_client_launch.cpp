// The launch button after an update: the client is started (or a running one brought to the
// front) with the values of the configuration and the selected server.
#include "common/log.h"
#include "launcher/config/placeholders.h"
#include "launcher/core/client/client_start.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/install/client_prerequisites.h"
#include "platform/text/text.h"

// Three cases: a freshly unpacked launcher replaces the running one, a finished update by root
// only ends this process, and otherwise the game is started. Page 5 of the wizard is shown first
// wherever it is not already up.
void CLogic::PressRestartButton() {
    if (newLauncherUnpacked_) {
        LogLine("OnBtnClicked(12398)");
        if (wizard_ && wizard_->FirstPageKind() != 5)
            wizard_->ShowFirstPage(5);
        // Root does the replacement when the update ran elevated. Otherwise the launcher restarts
        // from its temporary file name, and its arguments keep the fast and auto-install choices.
        if (elevatedUpdate_)
            ReplaceLauncherAsRoot();
        else
            RestartLauncher(plat::ToUtf8(installFolder_), kLauncherTempFileName,
                            RestartArguments(fast_, autoInstall_));
        return;
    }
    if (elevatedUpdate_) {
        // Root updated the installation for a user, whose own launcher starts the game.
        LogLine("Elevated update finished .. OK");
        Exit();
        return;
    }
    LogLine("OnBtnClicked(12398)");
    if (wizard_ && wizard_->FirstPageKind() != 5)
        wizard_->ShowFirstPage(5);
    // With true, finding a client already running and bringing it to the front also ends this
    // launcher.
    StartClient(true);
}

void CLogic::StartClient(bool exitWhenActivated) {
    const LauncherConfig& values = parts_->values;
    RunClientRequest request;
    request.command.installFolder = installFolder_;
    request.command.processName = values.processName;
    request.command.processArgs = values.processArgs;
    request.command.serverUrl = plat::FromUtf8(parts_->urls.GetSelectedURL());
    request.command.updatePath = values.updatePath;
    // The distributor's codes travel with every start of the game.
    request.command.affiliateId = PlaceholderString(ReadPlaceholder("AFFILIATE_ID", 136));
    request.command.referrerId = PlaceholderString(ReadPlaceholder("REFERRER_ID", 137));
    request.command.promoCode = PlaceholderString(ReadPlaceholder("PROMOCODE", 138));
    request.command.taskbarIdentity = taskbarIdentity_;
    request.window.className = values.windowClassName;
    request.window.shortName = values.shortName;
    request.debugMode = debugMode_;
    request.multiRun = parts_->config.multiRun;
    request.startWindowClass = values.startWindowClass;
    // The configuration holds seconds, so 30 becomes 30000 ms.
    request.startAliveMs = values.startAliveSeconds * 1000;
    request.dialog = dialog_;
    // The request is filled first, but while a start is still underway on the client thread a
    // second press does nothing.
    if (parts_->clientThread.IsAttached() && !parts_->clientThread.HasFinished()) {
        LogLine("Client start already runs");
        return;
    }
    // Here the thread is finished or was never attached, so joining with no wait only releases it.
    parts_->clientThread.Join(0);
    const ClientPrerequisites prerequisites = CheckClientPrerequisitesHere();
    if (!prerequisites.ready) {
        RefuseClientStart(prerequisites.problem);
        return;
    }
    // Activated means a running client was brought forward. StartRunning means the thread goes on
    // starting the client and reports later, so only the pending flag is set. StartNotBegun takes
    // the same failure path as a reported failure.
    switch (RunClient(request, parts_->clientThread, log_)) {
        case RunClientOutcome::Activated:
            if (exitWhenActivated)
                Exit();
            break;
        case RunClientOutcome::StartRunning:
            clientStartPending_ = true;
            break;
        case RunClientOutcome::StartNotBegun:
            OnClientStartFailed(kClientProgramNotStarted);
            break;
    }
}
