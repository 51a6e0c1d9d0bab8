// The long-name change: an installation moves to a folder named after the configuration's new
// long name. The installed launcher hands the move to a copy of itself in the temporary folder
// (its own folder is the one that moves), the copy moves a guest installation itself or has the
// assistant move a standard one, then makes the links again, records the manifest action and
// starts the launcher from the new folder.
//
// A guest move can be cut short at any point and the next start puts it right. The copy writes
// the record "rename.dat" into the old folder before the one atomic step, the rename of the
// folder, and removes it after the links and the action id:
// - killed before the rename: the record lies in the folder it names as the old one, so the
//   launcher there knows nothing moved; it drops the record and the action stays due (the next
//   update starts the move again).
// - killed after the rename: the record moved with the folder. The old links point nowhere, so
//   the player starts the launcher of the new folder (from the file manager, or by the old
//   link's name once any launcher ran). That start finds the record naming another folder and
//   does what the copy left: old links out, new links in, the action id recorded, the player's
//   settings copied to the new registry path; then it drops the record.
// Every one of those steps may run twice: links are matched by their exact target and replaced,
// an id is recorded once, and settings are copied only where the new path has no value.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "common/install_dir_list.h"
#include "common/registered_deletions.h"
#include "common/shortcuts.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/long_name_change.h"
#include "launcher/core/run_mode.h"
#include "launcher/core/uninstall_copy_name.h"
#include "launcher/install/shortcut_desktop.h"
#include "launcher/install/shortcut_guest.h"
#include "launcher/update/changes_file.h"
#include "launcher/update/installed_lists.h"
#include "launcher/update/launcher_own_files.h"
#include "platform/files/file.h"
#include "platform/files/folders.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPrepareFailedString = 109;
// A headless launcher waits this long for its renaming copy to report.
constexpr uint32_t kRenamingCopyWaitMs = 10 * 60 * 1000;
// Subkeys of the player's settings copied to a new registry path.
constexpr size_t kMaxCopiedSubkeys = 64;

std::vector<std::wstring> RequestValues(const RenameRequest& r) {
    return {r.oldFolder,
            r.newFolder,
            r.oldShortName,
            r.oldLongName,
            r.oldRegPath,
            r.oldIconName,
            std::to_wstring(r.actionId)};
}

// Adds the values of `from` that `to` lacks; a value the new path has already is the player's
// newer choice and stays.
void CopyMissingValues(const std::wstring& from, const std::wstring& to) {
    const std::optional<plat::RegValueList> old =
        plat::RegReadValues(plat::RegRoot::CurrentUser, from);
    if (!old || old->empty() || !plat::RegCreateKey(plat::RegRoot::CurrentUser, to))
        return;
    plat::RegUpdateValues(plat::RegRoot::CurrentUser, to, [&](plat::RegValueList& values) {
        bool changed = false;
        for (const auto& entry : *old) {
            const bool present = std::any_of(values.begin(), values.end(),
                                             [&](const auto& v) { return v.first == entry.first; });
            if (!present) {
                values.push_back(entry);
                changed = true;
            }
        }
        return changed;
    });
}

}  // namespace

bool CLogic::StartRenamingCopy(const RenameRequest& request) {
    const std::optional<LauncherArguments> arguments = SetLongNameArguments(request);
    if (!arguments) {
        LogLine("The renaming copy is not started: " +
                RenameRequestProblem(RequestValues(request)));
        return false;
    }
    // Checked here too, so that a destination the copy would refuse keeps this launcher going.
    const std::string problem =
        RenameDestinationProblem(plat::ToUtf8(request.oldFolder), plat::ToUtf8(request.newFolder));
    if (!problem.empty()) {
        LogLine("The renaming copy is not started: " + problem);
        return false;
    }
    TemporaryCopyStart copy =
        StartTemporaryCopy(ClaimRenamingCopyName, *arguments, "the renaming copy");
    if (!copy.written)
        LogLine("Can't create the renaming copy of the launcher");
    if (!copy.process)
        return false;
    parts_->renamingCopy = std::move(copy.process);
    return true;
}

bool CLogic::WaitForRenamingCopy() {
    if (!parts_->renamingCopy || !headless_)
        return true;
    // A script learns from this run whether the installation moved.
    plat::ProcessHandle& copy = *parts_->renamingCopy;
    const bool ended = copy.Wait(kRenamingCopyWaitMs);
    const std::optional<int> code = ended ? copy.ExitCode() : std::nullopt;
    parts_->renamingCopy.reset();
    if (code == 0)
        return true;
    ReportHeadlessFailure(ended ? "The installation was not renamed"
                                : "The renaming copy did not end in time");
    return false;
}

bool CLogic::RunMigrations() {
    // Temporary copies never migrate: only the installed launcher's own start does.
    if (!IsInstalledLauncherProgram(plat::OwnExecutablePath().filename().string()))
        return false;
    if (!guest_ && ResumeStandardRename())
        return true;
    const std::vector<MigrationEntry> list = LoadMigrations(parts_->config.LauncherRoot());
    if (list.empty())
        return false;
    const std::string folder = env_.Folder();
    const std::string& currentShort = parts_->values.shortName;
    auto movePreferences = [&](const MigrationEntry& entry) {
        std::string why;
        if (!MovePreferences(folder, currentShort, entry.shortName, why))
            LogLine("Migration: the preferences of \"" + entry.shortName + "\" stay: " + why);
    };
    if (guest_) {
        // A guest installation keeps its folder and has no registration to move.
        for (const MigrationEntry& entry : list)
            movePreferences(entry);
        return false;
    }
    for (const MigrationEntry& entry : list) {
        InstallDirList installed;
        if (!installed.Open(plat::RegRoot::LocalMachine, plat::FromUtf8(entry.regPath)) ||
            installed.Find(plat::FromUtf8(folder)) < 0)
            continue;
        movePreferences(entry);
        const std::string newFolder = FolderForLongName(folder, parts_->values.fullName);
        if (newFolder == folder) {
            LogLine("Migration from \"" + entry.regPath + "\": the folder keeps its name");
            return false;
        }
        LogLine("Migration from \"" + entry.regPath + "\": \"" + folder + "\" moves to \"" +
                newFolder + "\"");
        return StartRenamingCopy({plat::FromUtf8(folder), plat::FromUtf8(newFolder),
                                  plat::FromUtf8(entry.shortName), plat::FromUtf8(entry.fullName),
                                  plat::FromUtf8(entry.regPath), plat::FromUtf8(entry.iconName),
                                  0});
    }
    return false;
}

bool CLogic::ResumeStandardRename() {
    const std::wstring regPath = plat::FromUtf8(parts_->config.regPath);
    const std::optional<RenameInProgress> pending = ReadRenameInProgress(regPath);
    if (!pending)
        return false;
    const std::string folder = env_.Folder();
    const RenameRequest& request = pending->request;
    const std::string oldFolder = plat::ToUtf8(request.oldFolder);
    if (oldFolder == folder) {
        // The copy ended before the folder moved: nothing changed, the change stays due.
        LogLine("An unfinished rename of this folder is dropped");
        ForgetRenameInProgress(regPath);
        return false;
    }
    // Another installation of the game may have its own move recorded here: it stays.
    if (plat::ToUtf8(request.newFolder) != folder)
        return false;
    std::error_code ec;
    if (fs::symlink_status(oldFolder, ec).type() != fs::file_type::not_found) {
        LogLine("A rename record from \"" + oldFolder + "\", which still exists, is dropped");
        ForgetRenameInProgress(regPath);
        return false;
    }
    if (!pending->registered) {
        // Root's part stopped somewhere after the move: the same request finishes it.
        LogLine("The rename from \"" + oldFolder + "\" is finished by the assistant");
        return StartRenamingCopy(request);
    }
    LogLine("The rename from \"" + oldFolder + "\" is finished");
    installFolder_ = plat::FromUtf8(folder);
    RelinkRenamedInstallation(oldFolder, plat::ToUtf8(request.oldLongName));
    RecordRenameAction(request.actionId);
    CopyUserPreferences(request.oldRegPath);
    ForgetRenameInProgress(regPath);
    return false;
}

void CLogic::StartSetLongName() {
    LogLine("Process SetLongName Started");
    const fs::path own = plat::OwnExecutablePath();
    if (IsRenamingCopy(own, plat::GetSpecialFolder(plat::SpecialFolder::Temp)))
        RegisterForDeletion(own.string());
    renameRequest_ = RenameRequestFromModeArgument(modeArgument_);
    if (!renameRequest_) {
        LogLine("SetLongName: the request cannot be read");
        ShowMessageBox(kPrepareFailedString);
        return;
    }
    const RenameRequest& request = *renameRequest_;
    const std::string problem =
        RenameDestinationProblem(plat::ToUtf8(request.oldFolder), plat::ToUtf8(request.newFolder));
    if (!problem.empty()) {
        LogLine("SetLongName refused: " + problem);
        ShowMessageBox(kPrepareFailedString);
        return;
    }
    if (!guest_) {
        // A standard installation is root's: the assistant moves it and its registration. The
        // player's record of the request lets a start in the new folder finish a move cut short.
        if (!RecordRenameInProgress(plat::FromUtf8(parts_->config.regPath), request))
            LogLine("SetLongName: the request cannot be recorded in the player's settings");
        StartAssistant(eLauncherCmd_SetLongName);
        return;
    }
    if (!RenameGuestFolder(request)) {
        ShowMessageBox(kPrepareFailedString);
        return;
    }
    if (!FinishSetLongName() && headless_)
        ReportHeadlessFailure("The launcher in the new folder did not start");
    Exit();
}

bool CLogic::RenameGuestFolder(const RenameRequest& request) {
    const std::string oldFolder = plat::ToUtf8(request.oldFolder);
    const std::string newFolder = plat::ToUtf8(request.newFolder);
    // Only a folder that is one of our guest installations moves, never through a link.
    plat::FolderHandle old;
    if (!old.Open(oldFolder) || !old.HoldsFile(kGuestMarkerName) ||
        !old.HoldsFile(kInstalledLauncherName)) {
        LogLine("SetLongName refused: \"" + oldFolder + "\" is no guest installation");
        return false;
    }
    std::string why;
    if (!WritePendingRename(oldFolder,
                            {oldFolder, plat::ToUtf8(request.oldLongName),
                             plat::ToUtf8(request.oldRegPath), request.actionId},
                            why)) {
        LogLine("SetLongName: the move cannot be recorded: " + why);
        return false;
    }
    if (!plat::MoveFileNoReplace(oldFolder, newFolder)) {
        LogLine("SetLongName: \"" + oldFolder + "\" cannot be moved to \"" + newFolder +
                "\": " + plat::SystemErrorText(plat::LastSystemError()));
        RemovePendingRename(oldFolder);
        return false;
    }
    LogLine("SetLongName: \"" + oldFolder + "\" moved to \"" + newFolder + "\"");
    return true;
}

void CLogic::RelinkRenamedInstallation(const std::string& oldFolder,
                                       const std::string& oldLongName) {
    const std::wstring oldLauncher =
        ProgramInFolder(plat::FromUtf8(oldFolder), plat::FromUtf8(kInstalledLauncherName));
    if (!DeleteShortcutsTo(oldLauncher, plat::FromUtf8(oldLongName)))
        LogLine("SetLongName: some links to the old folder stay");
    if (guest_) {
        // Made again from scratch, so that a second finish does not add a second set; the
        // applications' links go with the launcher's.
        const std::vector<AppListRecord> apps = LoadAppList(plat::ToUtf8(installFolder_));
        std::vector<std::pair<std::wstring, std::wstring>> current;
        for (const AppListRecord& app : apps) {
            DeleteShortcutsTo(ProgramInFolder(plat::FromUtf8(oldFolder), app.path),
                              plat::FromUtf8(oldLongName));
            DeleteShortcutsTo(ProgramInFolder(installFolder_, app.path), fullName_);
            current.emplace_back(app.name, app.path);
        }
        DeleteShortcutsTo(ProgramInFolder(installFolder_, plat::FromUtf8(kInstalledLauncherName)),
                          fullName_);
        const GuestLinks made =
            CreateGuestShortcuts(LinksOfThisInstallation(), AppListIconEntries({}, current));
        LogLine("Create guest shortcuts .. " + std::string(made.ok ? "OK" : "fail"));
        return;
    }
    for (const AppListRecord& app : LoadAppList(plat::ToUtf8(installFolder_)))
        DeleteShortcutsTo(ProgramInFolder(plat::FromUtf8(oldFolder), app.path),
                          plat::FromUtf8(oldLongName));
    // Not the icons this run sent: a start that finishes a move cut short sent none.
    if (!CreateDesktopShortcuts(LinksOfThisInstallation(), RenamedInstallationIcons(),
                                SlotOfThisInstallation()))
        LogLine("Create desktop shortcuts .. fail");
}

std::vector<AssistantIconEntry> CLogic::RenamedApplicationIcons(const std::string& folder) const {
    std::vector<std::pair<std::wstring, std::wstring>> current;
    for (const AppListRecord& app : LoadAppList(folder))
        current.emplace_back(app.name, app.path);
    return AppListIconEntries({}, current);
}

std::vector<AssistantIconEntry> CLogic::RenamedInstallationIcons() const {
    std::vector<AssistantIconEntry> icons = RenamedApplicationIcons(plat::ToUtf8(installFolder_));
    const LauncherConfig& values = parts_->values;
    icons.push_back({plat::FromUtf8(values.iconName.empty() ? values.fullName : values.iconName),
                     plat::FromUtf8(kInstalledLauncherName), true});
    return icons;
}

void CLogic::RecordRenameAction(uint32_t actionId) {
    if (actionId == 0)
        return;
    CChangesFile changes(plat::ToUtf8(installFolder_),
                         [this](const std::string& l) { LogLine(l); });
    changes.Load();
    changes.MarkApplied(actionId);
}

void CLogic::CopyUserPreferences(const std::wstring& oldRegPath) {
    const std::wstring newRegPath = plat::FromUtf8(parts_->config.regPath);
    if (oldRegPath.empty() || oldRegPath == newRegPath ||
        !plat::RegKeyExists(plat::RegRoot::CurrentUser, oldRegPath))
        return;
    CopyMissingValues(oldRegPath, newRegPath);
    std::vector<std::wstring> subkeys =
        plat::RegListSubkeys(plat::RegRoot::CurrentUser, oldRegPath);
    if (subkeys.size() > kMaxCopiedSubkeys)
        subkeys.resize(kMaxCopiedSubkeys);
    for (const std::wstring& subkey : subkeys)
        CopyMissingValues(oldRegPath + L"\\" + subkey, newRegPath + L"\\" + subkey);
    LogLine("SetLongName: the player's settings of \"" + plat::ToUtf8(oldRegPath) + "\" are kept");
}

bool CLogic::FinishSetLongName() {
    // Only the copy that asked for the rename holds its request.
    if (!renameRequest_) {
        LogLine("SetLongName: no rename request was made by this run");
        return false;
    }
    const RenameRequest& request = *renameRequest_;
    const std::string newFolder = plat::ToUtf8(request.newFolder);
    installFolder_ = request.newFolder;
    RelinkRenamedInstallation(plat::ToUtf8(request.oldFolder), plat::ToUtf8(request.oldLongName));
    RecordRenameAction(request.actionId);
    CopyUserPreferences(request.oldRegPath);
    if (guest_)
        RemovePendingRename(newFolder);
    else
        ForgetRenameInProgress(plat::FromUtf8(parts_->config.regPath));

    std::vector<std::wstring> argv = {
        ProgramInFolder(request.newFolder, plat::FromUtf8(kInstalledLauncherName))};
    if (headless_)
        argv.push_back(launcher_switch::kHeadless);
    for (const std::wstring& argument : AfterRenameArguments())
        argv.push_back(argument);
    LogLine("SetLongName - run launcher from: ", false);
    LogLine(plat::ToUtf8(plat::BuildCommandLine(argv)));
    if (headless_)
        std::cout << "The installation moved to " << newFolder << std::endl;
    return plat::SpawnProcess(argv, TemporaryFolder()).has_value();
}

void CLogic::FinishPendingRename() {
    const std::string folder = env_.Folder();
    const std::optional<PendingRename> pending = ReadPendingRename(folder);
    if (!pending)
        return;
    // A move goes only to a folder beside the old one: any other record is none of ours.
    if (fs::path(pending->oldFolder).parent_path() != fs::path(folder).parent_path()) {
        LogLine("A rename record naming \"" + pending->oldFolder + "\" is dropped");
        RemovePendingRename(folder);
        return;
    }
    if (pending->oldFolder == folder) {
        // The copy ended before the folder moved: nothing changed, the change stays due.
        LogLine("An unfinished rename of this folder is dropped");
        RemovePendingRename(folder);
        return;
    }
    LogLine("The rename from \"" + pending->oldFolder + "\" is finished");
    installFolder_ = plat::FromUtf8(folder);
    RelinkRenamedInstallation(pending->oldFolder, pending->oldLongName);
    RecordRenameAction(pending->actionId);
    CopyUserPreferences(plat::FromUtf8(pending->oldRegPath));
    RemovePendingRename(folder);
}
