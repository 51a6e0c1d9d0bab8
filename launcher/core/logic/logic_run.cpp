#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "common/log.h"
#include "launcher/config/launcher_config.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/client/client_command.h"
#include "launcher/core/client/client_window.h"
#include "launcher/core/headless_progress.h"
#include "launcher/core/installer_error.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/core/rights_probe.h"
#include "launcher/core/silent_download_mode.h"
#include "launcher/install/shortcut_desktop.h"
#include "platform/files/file.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "window_system/desktop_session.h"
#include "window_system/message.h"
#include "window_system/modal_loop.h"

namespace {

constexpr int kClientCloseChecks = 20;

}  // namespace

bool CLogic::ClientProcessRuns() const {
    // Without a client program no process is it (those whose program cannot be read included).
    if (installFolder_.empty() || parts_->values.processName.empty())
        return false;
    const std::filesystem::path program =
        ClientExecutablePath(installFolder_, parts_->values.processName);
    const std::string client = plat::AsciiLower(program.string());
    // A link at the program's place (games often ship one) runs the file it points to, and the
    // system names that file as the process's program: a game started so must count too, or its
    // files would be replaced under it.
    std::error_code unresolved;
    const std::filesystem::path target = std::filesystem::weakly_canonical(program, unresolved);
    const std::string resolved = unresolved ? client : plat::AsciiLower(target.string());
    for (const plat::ProcessInfo& process : plat::EnumerateProcesses()) {
        if (process.executable.empty())
            continue;
        const std::string running = plat::AsciiLower(process.executable.string());
        if (running == client || running == resolved)
            return true;
        // Another name of the very file (a hard link elsewhere) runs it all the same.
        std::error_code unknown;
        if (std::filesystem::equivalent(process.executable, program, unknown) && !unknown)
            return true;
    }
    return false;
}

bool CLogic::WaitForClientsToClose() {
    for (int check = 0; check < kClientCloseChecks; ++check) {
        if (!ClientProcessRuns())
            return true;
        if (check + 1 < kClientCloseChecks)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

void CLogic::DetermineInstallFolder() {
    // An installed launcher updates the folder it runs from; the wizard asks for the folder of a
    // new installation.
    if (runMode_ == rmSetLongName ||
        (runMode_ == rmUninstaller && (rc_ == rcUninstallFrom || rc_ == rcUninstallTemp))) {
        return;  // taken from the command line in Init
    }
    if (runMode_ == rmUpdate || runMode_ == rmDownload || runMode_ == rmUninstaller) {
        installFolder_ = plat::FromUtf8(env_.Folder());
        return;
    }
    if (runMode_ == rmInstall) {
        // Known before the check starts: the check verifies this folder once it is prepared.
        guest_ = guestChosen_;
        if (!SetInstallFolder(chosenFolder_))
            throw InstallerTextError("Unable to choose the install folder");
    }
}

bool CLogic::Run() {
    if (runByClientCritical_) {
        LogNewLine();
        LogLine("Run by client:");
        LogLine("  .. waiting for clients closing...");
        bool closed = WaitForClientsToClose();
        LogLine(closed ? "    .. all clients closed, continue run launcher"
                       : "    .. not all clients closed, exit");
        LogNewLine();
        if (!closed)
            return true;
    }

    DecideSilentDownloadMode();
    if (silentDownloadMode_ == sdmExit) {
        FinishStart();
        LogLine("run(): SilentDownloadMode == sdmExit");
        if (headless_)
            ReportHeadlessFailure(
                "Another launcher of this installation is running: this one ends");
        return true;
    }
    if (!LaunchesFreely() && runMode_ != rmDownload &&
        (silentDownloadMode_ != sdmFull || runMode_ == rmInstall)) {
        const plat::WindowHandle client = FindClientWindow(ClientQuery(), log_);
        if (client != plat::kNoWindow) {
            FinishStart();
            // The game runs already: the player gets it back instead of a launcher.
            ActivateClientWindow(client, ClientQuery(), log_);
            if (headless_ && runMode_ == rmSetLongName)
                ReportHeadlessFailure("The game is running: the installation is not renamed");
            else if (headless_)
                std::cout << "The game is running: it was brought to the front" << std::endl;
            return true;
        }
    }
    // A standard installation registered only under an old registry path looks like no
    // installation yet: the migration looks at installing starts of "Launcher.exe" too.
    if ((runMode_ == rmUpdate || runMode_ == rmInstall) && RunMigrations()) {
        FinishStart();
        WaitForRenamingCopy();
        return true;
    }
    if (runMode_ == rmUpdate)
        FinishPendingRename();

    std::optional<std::string> caption = ReadTaskbarCaption(parts_->config.LauncherRoot());
    windowTitle_ = caption ? plat::FromUtf8(*caption) : LanguageString(2);
    LogLine("Set dialog title: " + plat::ToUtf8(windowTitle_));

    plat::EnsureMessageQueue();
    // Without a desktop to reach the run goes on as before there was a wizard: a hidden window,
    // its messages on standard error.
    if (!headless_ && OpenDesktop())
        CreateSkinDialog();
    else
        CreateDialogStandIn();
    LogLine("Dialog successfully created");
    FinishStart();

    DetermineInstallFolder();
    // A new installation gets its identity once its folder exists.
    if (runMode_ != rmInstall)
        taskbarIdentity_ = SetTaskbarIdentity(parts_->values.fullName, installFolder_);
    ShowStartPages();
    // The client started this run to update behind it.
    if (runByClient_ && !runByClientCritical_)
        SetSilentDownload(true);

    if (MayUpdateElevated() && CheckClientPrerequisitesAtStart() && CheckRights())
        StartWork();

    RunMessageLoop();

    DestroyDialogStandIn();
    desktop_.reset();
    WaitForRenamingCopy();
    plat::PostQuitMessage(0);
    return true;
}

void CLogic::RunMessageLoop() {
    LogLine("Msg cycle - start");
    if (desktop_) {
        int exitCode = 0;
        while (!messageLoopEnd_ && desktop_->Pump(plat::kModalRoundMs, &exitCode)) {
        }
        if (!messageLoopEnd_) {
            LogLine("The desktop went away (" + std::to_string(exitCode) + ")");
            // Nobody closed the wizard: the work it showed ended unfinished.
            if (!workDone_)
                runFailed_ = true;
        }
    } else {
        plat::Message message;
        while (!messageLoopEnd_ && plat::GetMessage(message)) {
            plat::DispatchMessage(message);
        }
    }
    LogLine("Msg cycle - finish");
}

namespace {

bool FolderBelongsToRoot(const std::wstring& folder) {
    plat::FolderHandle handle;
    uint32_t owner = 1;
    return handle.Open(plat::ToUtf8(folder)) && handle.OwnerId(&owner) && owner == 0;
}

}  // namespace

bool CLogic::CheckRights() {
    if (runMode_ != rmUpdate && runMode_ != rmDownload)
        return true;

    // The machine registry is root's alone here and an update writes nothing into it, so only
    // the folder decides: probing the registry would ask for the administrator at every start.
    if (ProbeFolderWritable(plat::ToUtf8(installFolder_)))
        return true;

    if (!guest_ && FolderBelongsToRoot(installFolder_)) {
        if (runMode_ == rmUpdate) {
            StartElevatedUpdate();
            return false;
        }
        // Extra packages for a running client are the user's own writes: a standard
        // installation gets them with its next update.
        LogLine("The standard installation is root's: no packages are added by this user");
    } else if (!guest_ && !rightsAsked_) {
        // An installation made when installations belonged to their user: the assistant makes it
        // root's (once, with the administrator), and the work starts after that.
        rightsAsked_ = true;
        StartAssistant(eLauncherCmd_GetRights);
        return false;
    }
    if (runMode_ == rmDownload) {
        plat::PostMessage(clientWindow_, eClientMessage_AddPackageResult, 0, 1);
        Exit();
        return false;
    }
    ShowMessageBox(70);
    return false;
}

bool CLogic::StartWork() {
    if (runMode_ == rmUninstaller) {
        windowTitle_ = LanguageString(99);
        if (rc_ == rcUninstall) {
            if (wizard_)
                wizard_->ShowFirstPage(1);
            if (RunTemporaryUninstaller())
                Exit();
            return true;
        }
        RemoveUninstallCopyAtEnd();
        if (wizard_) {
            // Nothing is removed before the player says so.
            wizard_->ShowUninstallQuestion();
            return true;
        }
        // Without a window, being started to uninstall is the answer.
        StartUninstall();
        return true;
    }
    if (runMode_ == rmSetLongName) {
        StartSetLongName();
        return true;
    }
    if (needsServer_) {
        if (!ReplaceLoader())
            return true;
        if (wizard_)
            wizard_->ShowFirstPage(3);
        InitNetwork();
        if (!networkInitialized_) {
            ShowMessageBox(71);
            return true;
        }
        parts_->downloader->SetLogicWindow(dialog_);
        if (runMode_ == rmInstall && !parts_->values.singlePageMode) {
            if (!parts_->downloader->DownloadLicense(parts_->values.urlLicense)) {
                ShowMessageBox(71);
                return false;
            }
        } else {
            StartUpdateCycle();
        }
    }
    return true;
}

void CLogic::ShowMessageBox(int stringId) {
    ShowBox(LanguageString(stringId), wiz::kPurposeFatal);
}

void CLogic::ShowMessageBoxWithFullName(int stringId) {
    std::wstring text = LanguageString(stringId);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, fullName_);
    ShowMessageBoxText(text);
}

void CLogic::ReportHeadlessFailure(const std::string& reason) {
    std::cout << parts_->headlessProgress.Finish() << std::flush;
    // One line, so that a script can show the reason as it is.
    std::cerr << TerminalLine(reason) << std::endl;
    runFailed_ = true;
}

void CLogic::ShowMessageBoxText(const std::wstring& text) {
    ShowBox(text, wiz::kPurposeFatal);
}

void CLogic::Exit() {
    closing_ = true;
    CancelAssistant();
    RemoveExtractedAssistant();
    LogLine("PostQuitMessage(0)");
    plat::PostQuitMessage(0);
    messageLoopEnd_ = true;
}
