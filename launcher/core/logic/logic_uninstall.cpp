// The uninstall flow: the installed launcher hands over to a temporary copy of itself, which
// removes a guest installation on its worker thread or has the assistant remove a standard one.
#include <filesystem>
#include <iostream>

#include "common/registered_deletions.h"
#include "common/shortcuts.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/headless_progress.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/run_mode.h"
#include "launcher/core/uninstall_copy_name.h"
#include "launcher/install/kill_processes.h"
#include "launcher/install/shortcut_desktop.h"
#include "launcher/install/uninstaller_thread.h"
#include "platform/files/file.h"
#include "platform/files/folders.h"
#include "platform/files/replace_file.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/resources.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPrepareFailedString = 109;
constexpr int kUninstallCompleted = 101;
constexpr int kUninstallCompletedWithErrors = 100;

}  // namespace

// A guest run passes the link derived from the uninstall path, a standard run only the folder.
// StartTemporaryCopy already removes the copy on either failure, so here the two cases differ only
// in their message.
bool CLogic::RunTemporaryUninstaller() {
    const std::wstring folder = plat::FromUtf8(env_.Folder());
    const LauncherArguments arguments =
        guest_ ? UninstallTempArguments(LinkFromUninstallPath(uninstallPath_), folder)
               : UninstallFromArguments(folder);
    const TemporaryCopyStart copy =
        StartTemporaryCopy(ClaimUninstallCopyName, arguments, "temporary uninstaller");
    if (!copy.written) {
        ShowMessageBoxText(L"Can't create temporary installer copy.");
        return false;
    }
    if (!copy.process) {
        ShowMessageBoxText(L"Can't start temporary installer copy.");
        return false;
    }
    LogLine("Temporary uninstaller successfully started");
    return true;
}

// Only the copy in the temporary folder is registered for deletion. The installed launcher itself
// is never registered here.
void CLogic::RemoveUninstallCopyAtEnd() {
    // The copy lives in the temporary folder only for this run, whatever the player answers.
    const fs::path own = plat::OwnExecutablePath();
    if (IsUninstallCopy(own, plat::GetSpecialFolder(plat::SpecialFolder::Temp)))
        RegisterForDeletion(own.string());
}

// The other launchers of this installation are shown and ended first, because nothing is removed
// while they run. Standard mode records the slot before starting the assistant, since
// DeleteDesktopLinksOfRemovedInstallation later uses it.
void CLogic::StartUninstall() {
    LogLine(std::string("Process Uninstall Started in ") +
            (rc_ == rcUninstallTemp ? "Guest mode" : "Standard mode"));
    const std::string folder = plat::ToUtf8(installFolder_);
    if (!NotifyOtherLaunchers(1)) {
        ShowMessageBox(kPrepareFailedString);
        return;
    }
    if (rc_ != rcUninstallTemp) {
        parts_->assistant.uninstallSlot = SlotOfThisInstallation();
        StartAssistant(eLauncherCmd_Uninstall);
        return;
    }
    if (!parts_->values.processName.empty() &&
        !KillProcessesOf(plat::ToUtf8(
            ProgramInFolder(installFolder_, plat::FromUtf8(parts_->values.processName))))) {
        ShowMessageBox(kPrepareFailedString);
        return;
    }
    LogLine("Install Folder: " + folder);
    std::error_code ec;
    // A folder name shorter than four characters, such as "C:\" with three, counts as no folder,
    // and so does a link, because symlink_status does not follow it. The page then ends with
    // errors.
    if (folder.size() < 4 || !fs::is_directory(fs::symlink_status(folder, ec))) {
        FinishUninstallPage(false);
        LogLine("Process Uninstall Finished");
        return;
    }
    GuestUninstallParams params;
    params.fullName = fullName_;
    params.installFolder = installFolder_;
    params.launcherName = plat::FromUtf8(kLauncherFileName);
    params.linkPath = LinkFromUninstallPath(uninstallPath_);
    // The thread object is made once and reused by later calls.
    if (!parts_->uninstaller)
        parts_->uninstaller = std::make_unique<CUninstallerThread>();
    if (!parts_->uninstaller->Start(dialog_, params))
        FinishUninstallPage(false);
}

// Adds the launcher's own entry to the icons sent to the assistant and marks every entry as a
// removal. The slot is the one recorded in StartUninstall.
void CLogic::DeleteDesktopLinksOfRemovedInstallation() {
    const InstallationLinks links = LinksOfThisInstallation();
    std::vector<AssistantIconEntry> entries = parts_->assistant.sentIcons;
    entries.push_back({links.iconName, plat::FromUtf8(kLauncherFileName), false});
    for (AssistantIconEntry& entry : entries)
        entry.add = false;
    // Only links that still start a program of the removed folder go.
    if (!UpdateDesktopShortcuts(links, entries, false, parts_->assistant.uninstallSlot, false))
        LogLine("Delete desktop shortcuts .. fail");
}

// With a wizard, the result stays on screen and the run waits for the player. Without one, a
// headless run reports only a failure, another run prints the result to stderr, and both end at
// once.
void CLogic::FinishUninstallPage(bool success) {
    const std::wstring text =
        LanguageString(success ? kUninstallCompleted : kUninstallCompletedWithErrors);
    LogLine("Uninstall result: " + plat::ToUtf8(text));
    if (wizard_) {
        // The player reads the result and closes the window.
        workDone_ = true;
        if (!success)
            runFailed_ = true;
        wizard_->ShowResult(success ? 1 : 0, false);
        return;
    }
    if (headless_) {
        if (!success)
            ReportHeadlessFailure(plat::ToUtf8(text));
    } else {
        std::cerr << TerminalLine(plat::ToUtf8(windowTitle_) + ": " + plat::ToUtf8(text))
                  << std::endl;
    }
    Exit();
}

void CLogic::ShowUninstallProgress(intptr_t value) {
    SetAssistantProgress(value);
}
