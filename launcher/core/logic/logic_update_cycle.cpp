// The update cycle from the manifest request to the end of the download: the manifest, the check,
// the start of the download and the work after it.
#include <algorithm>
#include <filesystem>
#include <span>
#include <string>

#include <optional>

#include "common/buffer.h"
#include "common/file.h"
#include "common/log.h"
#include "launcher/core/client/client_window.h"
#include "launcher/core/install_folder_lock.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/own_subfolder.h"
#include "launcher/core/private_messages.h"
#include "launcher/core/silent_download_mode.h"
#include "launcher/core/update_attempts.h"
#include "launcher/update/installed_lists.h"
#include "launcher/update/manifest_archive.h"
#include "launcher/update/post_update_actions.h"
#include "launcher/update/stream_editor.h"
#include "launcher/update/xml_in_place.h"
#include "platform/files/file.h"
#include "platform/files/replace_file.h"
#include "platform/text/text.h"
#include "window_system/message.h"

namespace {

constexpr const char* kManifestFile = "update.xml";
constexpr const char* kArchivedManifestFile = "update.rxml";
constexpr const char* kSilentMarkerFile = "silent.dat";
constexpr int kStringManifestUnreadable = 21;
constexpr int kStringNoDiskSpace = 22;
constexpr uint32_t kManifestUnreadableKind = 4;

}  // namespace

void CLogic::StartUpdateCycle() {
    if (parts_->checker) {
        // A check has run before: only a fresh launcher could start the cycle again.
        if (runMode_ == rmInstall)
            LogLine("RestartLauncher: not available");
        return;
    }
    // The player chooses the folder of a new installation later: it is locked once it is known.
    if (!(runMode_ == rmInstall && wizard_) && !LockInstallFolder())
        return;
    RequestManifest();
}

bool CLogic::LockInstallFolder() {
    parts_->folderLock = TakeInstallFolderLock(plat::ToUtf8(installFolder_));
    switch (parts_->folderLock.State()) {
        case plat::FolderLockState::Taken:
            return true;
        case plat::FolderLockState::Held:
            if (silentDownloadMode_ == sdmRun) {
                // The launcher downloading behind the game applies its download once the game
                // has closed; it is told that someone wants the game.
                LogLine("Another launcher downloads behind the game: it goes on, exiting");
                NotifyOtherLaunchers(0);
                if (headless_)
                    ReportHeadlessFailure(
                        "Another launcher of this installation is updating it: this one ends");
                Exit();
                return false;
            }
            LogLine("Another launcher is updating " + plat::ToUtf8(installFolder_) + ", exiting");
            ShowMessageBoxText(L"Another launcher is updating this folder: " + installFolder_);
            return false;
        case plat::FolderLockState::Unavailable:
            // Nobody can lock such a folder, so there is no launcher to keep out: refusing would
            // only make the installation unusable.
            LogLine("The install folder cannot be locked (" + parts_->folderLock.Problem() +
                    "), going on without the lock");
            return true;
    }
    return true;
}

void CLogic::RequestManifest() {
    if (!NetworkStarted("Update manifest request"))
        return;
    awaitingManifestSignature_ = false;
    const std::string path = parts_->values.updatePath + kArchivedManifestFile;
    if (!parts_->downloader->DownloadUpdateXml(path))
        LogLine("Update manifest request could not be sent");
}

void CLogic::OnManifestReceived(CBuffer& data) {
    if (awaitingManifestSignature_) {
        OnManifestSignatureReceived(data);
        return;
    }
    const std::span<const uint8_t> answer(data.GetData(), data.GetLength());
    // With the publisher's keys nothing of the answer is read before its signature is checked.
    if (!parts_->updateKeys.empty() || !parts_->updateKeysProblem.empty()) {
        LogLine("update.rxml Received");
        RequestManifestSignature(answer);
        return;
    }
    OpenManifest(answer, false);
}

void CLogic::OpenManifest(std::span<const uint8_t> answer, bool signedAnswer) {
    std::string xml;
    if (expectArchivedManifest_) {
        if (!signedAnswer)
            LogLine("update.rxml Received");
        std::string why;
        if (!ExtractManifestXml(answer, true, xml, why)) {
            LogLine("update.rxml unreadable: " + why);
            // No more tries on this server.
            attempts_ = kAttemptsRunOut;
            OnNetworkError(kManifestUnreadableKind, 0, 0,
                           plat::ToUtf8(LanguageString(kStringManifestUnreadable)));
            return;
        }
    } else {
        LogLine("update.xml Received");
        xml.assign(answer.begin(), answer.end());
    }
    LoadPreviousManifest();
    if (signedAnswer && !AcceptManifestStamp(xml))
        return;
    AcceptManifest(std::move(xml));
}

void CLogic::LoadPreviousManifest() {
    parts_->previousManifest.clear();
    if (runMode_ != rmUpdate)
        return;
    const std::string previous = plat::ToUtf8(installFolder_) + "/" + kManifestFile;
    CBuffer bytes;
    if (FileExists(previous) && ReadWholeFile(previous, bytes, kMaxManifestBytes)) {
        LogLine("Load old update.xml");
        const char* text = reinterpret_cast<const char*>(bytes.GetData());
        parts_->previousManifest.assign(text ? text : "", bytes.GetLength());
    }
}

void CLogic::AcceptManifest(std::string xml) {
    parts_->urls.SaveFile(false);
    parts_->manifestText = std::move(xml);
    LogLine("--- start Update.xml ---");
    LogLine(parts_->manifestText.str());
    LogLine("--- end Update.xml ---");
    StartCheck();
}

std::shared_ptr<CCheckerThread> CLogic::NewChecker() {
    auto checker = std::make_shared<CCheckerThread>();
    checker->RequireDigests(!parts_->updateKeys.empty());
    checker->SetRunningLauncher(ThisLauncher());
    checker->SetDigestMemory(parts_->digestMemory);
    checker->SetVerifyAll(verifyAll_);
    checker->SetLog([log = log_](const std::string& line) {
        if (log)
            log->WriteLine(line);
    });
    return checker;
}

void CLogic::StartCheck() {
    auto checker = NewChecker();
    if (runMode_ == rmDownload) {
        LogLine("Init check thread");
        if (ConfigureClientTaskCheck(*checker))
            StartChecker(checker);
        return;
    }
    CheckerInputs inputs;
    inputs.installFolder = plat::ToUtf8(installFolder_);
    inputs.language = parts_->chosenLanguage;
    inputs.serverManifest = parts_->manifestText;
    const bool installedManifest = !parts_->previousManifest.empty();
    // Read once, by the check; nothing after it looks at the installed manifest.
    inputs.localManifest = std::move(parts_->previousManifest);
    parts_->previousManifest.clear();
    inputs.logicWindow = dialog_;
    const bool cleanupAllowed = !ClientProcessRuns();
    if (runMode_ != rmDownload && fast_ && installedManifest) {
        LogLine("Init check thread (fast mode)");
        checker->ConfigureFast(std::move(inputs), parts_->queue, cleanupAllowed,
                               runMode_ == rmUpdate);
    } else {
        LogLine("Init check thread");
        LogLine(std::string("bCanDelete = ") + (cleanupAllowed ? "true" : "false"));
        checker->ConfigureFull(std::move(inputs), parts_->queue, cleanupAllowed,
                               runMode_ == rmUpdate);
    }
    StartChecker(checker);
}

void CLogic::StartChecker(const std::shared_ptr<CCheckerThread>& checker) {
    parts_->checker = checker;
    if (!checker->Start()) {
        LogLine("Check thread could not start");
        ShowMessageBox(kStringManifestUnreadable);
        return;
    }
    LogLine("Start check thread");
}

void CLogic::OnServerInfoReady() {
    // In the download run mode the first step comes before any check: the client's pipe.
    const bool firstClientStep = runMode_ == rmDownload && !parts_->clientPipe;
    if ((!parts_->checker && !firstClientStep) || !NetworkStarted("OnServerInfoReady")) {
        LogLine("OnServerInfoReady: no check runs");
        return;
    }
    // The checker has read the manifest and waits: its reading is taken rather than the text
    // read again. Without a checker the text is read in place (a tree of a large manifest would
    // take several times its text).
    std::optional<std::string> version;
    std::string why;
    const std::string& manifest = parts_->manifestText.str();
    if (parts_->checker)
        version = parts_->checker->ServerClientVersion();
    else if (CheckXmlText(manifest, why))
        version = XmlElementAt::Root(manifest).Attribute("clientVersion");
    if (version && !version->empty()) {
        parts_->downloader->SetVersionTag(*version);
        parts_->clientVersion = *version;
    }
    serverInfoReady_ = true;
    if (wizard_) {
        std::vector<WizardApp> apps;
        for (const ExternalApplication& app : parts_->checker->ExternalApplications())
            apps.push_back(
                {plat::FromUtf8(app.name), plat::FromUtf8(app.help), app.packageFile,
                 app.preselected ||
                     parts_->checker->SelectedAdditionalPackages().contains(app.packageFile)});
        wizard_->SetApps(std::move(apps));
        wizard_->LayoutStepNumbers(extraShortcutsToUpdate_);
    }
    if (runMode_ == rmUpdate && wizard_) {
        // The start button is pressed for the player: the applications pages come first.
        wizard_->OnBtnClicked(wiz::kNextIcons);
        return;
    }
    if (runMode_ == rmUpdate || (runMode_ == rmDownload && !firstClientStep)) {
        // No page waits for the start button: the update goes on as if it was pressed.
        parts_->checker->Continue();
        return;
    }
    if (firstClientStep) {
        ConnectClientPipe();
        return;
    }
    if (runMode_ == rmInstall && wizard_) {
        if (installPressed_) {
            WizardInstall();
        } else if (parts_->values.singlePageMode) {
            wizard_->ShowSinglePage();
            if (autoInstall_)
                wizard_->OnBtnClicked(wiz::kSingleInstall);
        } else {
            termsShown_ = true;
            wizard_->ShowTermsPage(licenseText_);
        }
        return;
    }
    if (runMode_ == rmInstall) {
        // The wizard's questions take the values of the command line or their defaults.
        OnInstall();
        return;
    }
    EndAtMissingStep("Wizard pages");
}

void CLogic::ProcessStartDownload() {
    LogLine("processStartDownload();");
    if (installFolder_.empty()) {
        LogLine("processStartDownload: no install folder");
        return;
    }
    // A download the client asked for serves the running client: the game's own run rules do not
    // apply to it.
    if (parts_->values.silentDownload && runMode_ != rmDownload && parts_->checker &&
        !SilentDownloadRunCheck())
        return;
    CheckerQueue& queue = *parts_->queue;
    const std::string folder = plat::ToUtf8(installFolder_);
    if (!parts_->unpacker) {
        LogLine("Init/start unpack thread");
        auto unpacker = std::make_shared<CUnpackerThread>();
        unpacker->ConfigureUnpacker(folder, dialog_, runMode_ == rmDownload,
                                    !silentDownloadActive_);
        if (!parts_->updateKeys.empty()) {
            unpacker->VerifyAllBeforeWriting();
            // What the check would have cleaned away stays until every package is verified.
            if (parts_->checker)
                unpacker->SetBeforeWriting(
                    [checker = parts_->checker](const std::atomic<bool>* stop) {
                        checker->CleanUpDeferred(stop);
                    });
        }
        unpacker->SetLog([log = log_](const std::string& line) {
            if (log)
                log->WriteLine(line);
        });
        if (!unpacker->Start()) {
            LogLine("Unpack thread could not start");
            ShowMessageBox(19);
            return;
        }
        parts_->unpacker = unpacker;
    }
    if (!parts_->updateKeys.empty() && parts_->checker)
        parts_->unpacker->SetFileDigests(parts_->checker->FileDigests());
    if (!rootUpdated_) {
        const std::filesystem::path tmp = std::filesystem::path(folder) / "tmp";
        std::string notMade;
        std::error_code ignored;
        // Made 0755 and never through a link: the part files in it are taken on their CRC alone.
        // A "tmp" that is not a plain folder would fail every package of every run, and it is not
        // the launcher's to delete.
        if (!plat::MakeFoldersBelow(folder, "tmp", notMade) ||
            !std::filesystem::is_directory(std::filesystem::symlink_status(tmp, ignored))) {
            LogLine("tmp is not a folder: " + tmp.string() + " " + notMade);
            ShowMessageBoxText(L"The launcher keeps its downloads in " +
                               plat::FromUtf8(tmp.string()) +
                               L", which is a link or a file, not a folder: remove it and start "
                               L"the launcher again.");
            return;
        }
    }
    if (runMode_ != rmDownload && !rootUpdated_) {
        LogLine("Remove ext directory");
        RemoveOwnSubfolder(folder, "ext");
    }
    if (closing_)
        return;
    if (newLauncherNeeded_ && !DownloadNewLauncher())
        return;
    bool empty = true;
    {
        plat::CriticalSectionLock hold(queue.lock);
        empty = queue.items.empty();
        parts_->counters.totalBytes = queue.totalBytes;
    }
    if (empty) {
        ProcessAfterDownload();
        return;
    }
    // A silent download keeps what it downloads until the game has closed.
    if (runMode_ != rmDownload && !silentDownloadActive_ && ClientProcessRuns()) {
        EndWhileTheClientRuns();
        return;
    }
    if (rootUpdated_) {
        // This user cannot write into root's installation, and root's update just ended.
        LogLine("Still not up to date after the update by root");
        ShowMessageBoxText(L"The installation is not up to date after the administrator's update");
        return;
    }
    if (!EnoughFreeSpace()) {
        ShowMessageBox(kStringNoDiskSpace);
        return;
    }
    if (wizard_)
        wizard_->ShowDownloadPage();
    downloadRunning_ = true;
    UpdateTrayMenu();
    UpdateProgress(0);
    if (!StartRangedFetch())
        RequestNextItem();
    if (closing_)
        Exit();
}

void CLogic::EndWhileTheClientRuns() {
    // Files the running game has open are never replaced under it: the player sees the game
    // again and the update waits for a run once it is closed.
    LogLine("A client is running: its files are not replaced now, exit");
    // Root's run has no display of the player's; a run the client started needs no front window.
    if (!runByClient_ && !elevatedUpdate_) {
        ClientWindowQuery query;
        query.className = parts_->values.windowClassName;
        query.shortName = parts_->values.shortName;
        ActivateClientWindow(plat::kNoWindow, query, log_);
    }
    if (headless_)
        ReportHeadlessFailure(
            "The game is running: close it and start the launcher again to "
            "update it");
    Exit();
}

bool CLogic::EnoughFreeSpace() {
    std::error_code failed;
    const std::filesystem::space_info space =
        std::filesystem::space(plat::ToUtf8(installFolder_), failed);
    if (failed) {
        LogLine("Free space unknown: " + failed.message());
        return true;
    }
    // The part files stay in "tmp" until the update is done, beside the files they unpack to: both
    // need room, less what earlier runs already left in the part files.
    uint64_t held = 0;
    uint64_t unpacked = 0;
    {
        plat::CriticalSectionLock hold(parts_->queue->lock);
        unpacked = parts_->queue->unpackedBytes;
        for (const CDownloadItem& item : parts_->queue->items) {
            std::error_code missing;
            const uint64_t size = std::filesystem::file_size(PartFileOf(item), missing);
            if (!missing)
                held = SaturatingAdd(held, std::min(size, item.size));
        }
    }
    const uint64_t toDownload =
        parts_->counters.totalBytes > held ? parts_->counters.totalBytes - held : 0;
    const uint64_t needed = SaturatingAdd(toDownload, unpacked);
    if (space.available >= needed)
        return true;
    LogLine("Free space: " + std::to_string(space.available) + " bytes, needed " +
            std::to_string(needed) + " (" + std::to_string(toDownload) + " to download, " +
            std::to_string(unpacked) + " unpacked)");
    return false;
}

void CLogic::ProcessAfterDownload() {
    LogLine("processAfterDownload();");
    if (installFolder_.empty()) {
        LogLine("processAfterDownload: no install folder");
        return;
    }
    const std::string folder = plat::ToUtf8(installFolder_);
    if (downloadRunning_) {
        downloadRunning_ = false;
        UpdateTrayMenu();
    }
    if (silentDownloadActive_) {
        WriteFileAtomic(folder + "/" + kSilentMarkerFile, std::string());
        plat::PostMessage(dialog_, eWindowsMessage_ExitRequest, 2, 0);
        return;
    }
    if (rootUpdated_) {
        LogLine("Update by root: its files are in place");
    } else if (!fast_ && runMode_ != rmDownload) {
        LogLine("Save update.xml");
        if (!WriteFileAtomic(folder + "/" + kManifestFile, parts_->manifestText.str()))
            LogLine("update.xml could not be saved");
        // The links of the applications follow this list: the next update compares against it and
        // the uninstall removes every one of them.
        if (!SaveAppList(folder, CurrentApplications()))
            LogLine(std::string(kAppListFileName) + " could not be saved");
        // The applications the player chose stay with the installation: later updates verify
        // their files instead of cleaning them away.
        std::string why;
        if (wizard_ && parts_->checker && !parts_->checker->SelectedAdditionalPackages().empty() &&
            (!AddAdditionalPackages(folder, parts_->checker->SelectedAdditionalPackages(), why) ||
             !why.empty()))
            LogLine(std::string(kAddPkgFileName) + ": " + why);
    }
    if (!rootUpdated_) {
        LogLine("Remove tmp directory");
        RemoveOwnSubfolder(folder, "tmp");
    }
    if (runMode_ == rmDownload) {
        FinishClientTask();
        return;
    }
    if (!rootUpdated_)
        plat::RemoveFileName(folder + "/" + kSilentMarkerFile);
    RecordInstalledBuild();
    if (installLinksPending_) {
        installLinksPending_ = false;
        CreateInstallShortcuts();
    }
    ReportHeadlessDone();
    // The applications to run come from the extra-package list of the install flow.
    LogLine("Run external applications: not available");
    PostUpdateActionContext actions;
    actions.installFolder = folder;
    actions.clientVersion = parts_->clientVersion;
    actions.runEditor = [this](const std::string& installFolder, const std::string& text) {
        // A repair whose editor ran counts as applied whatever it said: a broken one is not
        // tried again at every update. One that could not run is tried after the next update.
        bool ran = false;
        RunStreamEditor(
            installFolder, text, [this](const std::string& line) { LogLine(line); }, &ran);
        return ran;
    };
    actions.guest = guest_;
    // Root's run of a standard installation leaves the move to the player's launcher, whose
    // copy has the assistant do it.
    if (!elevatedUpdate_)
        actions.startRenamingCopy = [this](const RenameRequest& request) {
            // The launcher the copy starts from the new folder updates it: the lock goes first.
            parts_->folderLock.Release();
            if (StartRenamingCopy(request))
                return true;
            parts_->folderLock = TakeInstallFolderLock(plat::ToUtf8(installFolder_));
            if (parts_->folderLock.State() != plat::FolderLockState::Taken)
                LogLine("The install folder is not locked again: " + parts_->folderLock.Problem());
            return false;
        };
    actions.log = [this](const std::string& line) { LogLine(line); };
    // The check read the manifest: its actions alone are parsed again, not every file's entry.
    if (ApplyPostUpdateActions(
            parts_->checker ? parts_->checker->ActionsDocument() : parts_->manifestText.str(),
            actions)) {
        // The copy moves the folder and starts the launcher from the new one.
        Exit();
        return;
    }
    if (fast_) {
        LogLine("Fast update finished .. OK");
        Exit();
        return;
    }
    if (runByClient_) {
        // The client that started this hidden run goes on by itself.
        LogLine("Run by client: the update is done, exit");
        Exit();
        return;
    }
    if (clientEndedDuringSilentDownload_) {
        // The player closed the game: it is not started again.
        LogLine("The update is applied after the client closed .. OK");
        Exit();
        return;
    }
    if (runMode_ == rmUpdate || newLauncherNeeded_ || parts_->values.singlePageMode) {
        PressRestartButton();
        return;
    }
    if (runMode_ == rmInstall && headless_) {
        LogLine("Installation finished .. OK");
        Exit();
        return;
    }
    if (wizard_) {
        LogLine("Installation finished .. OK");
        workDone_ = true;
        wizard_->ShowFinishPage();
        return;
    }
    EndAtMissingStep("Wizard page 4");
}
