// The install flow: the folder of a new installation, the choice between a standard installation
// (prepared by the assistant) and a guest one (no elevation at all), the launcher's own copy in
// the folder, and the wake-up of the paused update cycle.
#include <filesystem>

#include "common/install_dir_list.h"
#include "common/install_folder_check.h"
#include "common/log.h"
#include "launcher/config/launcher_config.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/rights_probe.h"
#include "launcher/install/default_install_folder.h"
#include "launcher/install/guest_folder.h"
#include "launcher/install/shortcut_desktop.h"
#include "launcher/update/installed_lists.h"
#include "platform/files/folders.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"

namespace {

constexpr int kStringUnableToCreateFolder = 93;
constexpr int kStringSystemErrorCode = 6;
constexpr int kStringSystemErrorDescription = 7;

}  // namespace

bool CLogic::SetInstallFolder(const std::wstring& folder) {
    if (!folder.empty()) {
        installFolder_ = folder;
        return true;
    }
    if (!installFolder_.empty())
        return true;
    if (runMode_ != rmInstall) {
        installFolder_ = plat::FromUtf8(env_.Folder());
        return true;
    }
    const std::wstring folderFound = WizardDefaultFolder(guest_);
    if (folderFound.empty())
        return false;
    installFolder_ = folderFound;
    return true;
}

std::wstring CLogic::WizardDefaultFolder(bool guest) {
    DefaultFolderInputs in;
    in.guest = guest;
    in.fullName = parts_->values.fullName;
    InstallDirList list;
    if (list.Open(plat::RegRoot::LocalMachine, plat::FromUtf8(parts_->config.regPath)) &&
        list.Load()) {
        for (int slot = 0; slot < InstallDirList::kSlotCount; ++slot) {
            if (list.Slot(slot).size() > 3) {
                in.registeredFolder = plat::ToUtf8(list.Slot(slot));
                break;
            }
        }
    }
    in.programFiles = plat::GetSpecialFolder(plat::SpecialFolder::ProgramFiles).string();
    in.userDataFolder = plat::GetSpecialFolder(plat::SpecialFolder::LocalAppData).string();
    std::string why;
    const std::optional<std::string> chosen = DefaultInstallFolder(in, why);
    if (!chosen) {
        LogLine("No default install folder: " + why);
        return {};
    }
    return plat::FromUtf8(*chosen);
}

void CLogic::OnInstall() {
    if (!chosenFolder_.empty())
        SetInstallFolder(chosenFolder_);
    const std::string folder = plat::ToUtf8(installFolder_);
    const InstallFolderProblem problem = CheckInstallFolder(
        folder, MachineInstallFolderLimits(
                    {plat::GetSpecialFolder(plat::SpecialFolder::Profile).string()}));
    if (problem != InstallFolderProblem::None) {
        LogLine("Unable create dest directory");
        const std::string reason = DescribeInstallFolderProblem(problem, folder);
        LogLine("  .. " + reason);
        // The player reads why, and picks another folder.
        ShowBox(LanguageString(kStringUnableToCreateFolder) + L": " + plat::FromUtf8(reason),
                wiz::kPurposeFolder, wiz::kBoxTypeOk, true);
        return;
    }
    LogLine("Install folder: " + folder);
    if (runMode_ != rmInstall || !StartInstall())
        InstallLocal();
}

bool CLogic::StartInstall() {
    const std::string folder = plat::ToUtf8(installFolder_);
    parts_->oldAppList = LoadAppList(folder);
    if (!parts_->oldAppList.empty())
        LogLine(std::string(kAppListFileName) + " is present, need to delete old icons");
    if (guest_) {
        LogLine("Start - guest install");
        LogLine("prepare guest directory .. ", false);
        std::string why;
        if (!PrepareGuestFolder(folder, why)) {
            LogLine("fail");
            LogLine("  .. " + why);
            ShowBox(LanguageString(kStringUnableToCreateFolder) + L": " + plat::FromUtf8(why),
                    wiz::kPurposeFolder, wiz::kBoxTypeOk, true);
            return true;
        }
        LogLine("OK");
        installLinksPending_ = true;
        return false;
    }
    LogNewLine();
    LogLine("--- Start Install ---");
    LogNewLine();
    if (wizard_)
        wizard_->ShowWaitPage(80);
    StartAssistant(eLauncherCmd_Install);
    return true;
}

void CLogic::ContinueInstallation() {
    installLinksPending_ = true;
    InstallLocal();
}

void CLogic::InstallLocal() {
    const std::string folder = plat::ToUtf8(installFolder_);
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        LogLine("Unable create dest directory: " + failed.message());
        ShowMessageBox(kStringUnableToCreateFolder);
        return;
    }
    // A launcher updating that installation keeps it: nothing is copied over its files first.
    // (A standard installation is locked once it is known to be this user's to write: root's
    // update takes the lock itself.)
    const bool lockedFirst = wizard_ && runMode_ == rmInstall && guest_;
    if (lockedFirst && !LockInstallFolder())
        return;
    // A standard installation's launcher was written by root, from this very program.
    if (runMode_ == rmInstall && guest_) {
        const std::string fileName = ReadShortcutFile(parts_->config.LauncherRoot());
        int error = 0;
        std::string why;
        LogLine("Copy launcher to " + folder + "/" + fileName);
        if (!CopyLauncherInto(folder, fileName, plat::OwnExecutablePath().string(),
                              plat::OwnExecutableFileForReading().string(), error, why)) {
            LogLine("  .. " + why);
            ShowMessageBoxText(LanguageString(kStringSystemErrorCode) + L": " +
                               std::to_wstring(error) + L"\n" +
                               LanguageString(kStringSystemErrorDescription) + L": " +
                               plat::FromUtf8(plat::SystemErrorText(error)));
            return;
        }
    }
    taskbarIdentity_ = SetTaskbarIdentity(parts_->values.fullName, installFolder_);
    // The paused check verifies the folder the installation got.
    if (parts_->checker)
        parts_->checker->SetInstallFolder(folder);
    // A standard installation is root's: root downloads it, and the paused check then finds it
    // complete.
    if (runMode_ == rmInstall && !guest_ && !ProbeFolderWritable(folder)) {
        if (wizard_)
            wizard_->ShowWaitPage(87);
        StartElevatedUpdate();
        return;
    }
    // The paused check goes on: it verifies the new folder and the download begins.
    if (wizard_) {
        if (runMode_ == rmInstall && !lockedFirst && !LockInstallFolder())
            return;
        wizard_->ShowFirstPage(4);
    }
    if (parts_->checker)
        parts_->checker->Continue();
}

void CLogic::ContinueAfterKB() {
    // The player read what the client misses; installing it is his (the launcher installs no
    // system packages), and the update goes on: it may bring what was missing.
    runtimePresent_ = true;
    if (CheckRights())
        StartWork();
}
