#pragma once
// The launcher's central object: owns the configuration values, the start-up state, the workers
// and the main dialog, and runs the life steps PreInit -> Init -> Run -> Uninit.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/assistant_record.h"
#include "launcher/core/dialog_senders.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/launcher_environment.h"
#include "launcher/core/run_mode.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/update_progress.h"
#include "launcher/install/shortcut_links.h"
#include "launcher/update/downloader_notify.h"
#include "launcher/wizard/wizard.h"
#include "platform/os_info.h"
#include "platform/process/process.h"
#include "window_system/window.h"

class CLogImplW;
class CCheckerThread;
struct ClientWindowQuery;
class CDialog;
namespace plat {
class IDesktopSession;
}
struct CDownloadItem;
struct AppListRecord;
class LogicParts;
struct NetworkErrorStrings;
struct ClientPrerequisites;
namespace NetEx {
class CRequestHttx;
}

// What became of a copy of the launcher in the temporary folder.
struct TemporaryCopyStart {
    bool written = false;
    std::optional<plat::ProcessHandle> process;
};

class CLogic : public IDownloaderNotify, private IWizardActions {
public:
    // The start-up codes, named as the log and the rest of the launcher spell them.
    static constexpr int rcNone = ::rcNone;
    static constexpr int rcUninstall = ::rcUninstall;
    static constexpr int rcUninstallFrom = ::rcUninstallFrom;

    explicit CLogic(LauncherEnvironment environment = LauncherEnvironment::ForThisProcess());
    ~CLogic() override;
    CLogic(const CLogic&) = delete;
    CLogic& operator=(const CLogic&) = delete;

    // Embedded archive, launcher configuration, theme choice, language list, theme configuration.
    bool PreInit();
    // May raise InstallerTextError; false ends the run with failure code 1.
    bool Init(int rc, const std::wstring& modeArgument);
    // Shows the window and runs the message loop; may raise InstallerTextError.
    bool Run();
    bool StartWork();
    bool CheckRights();
    // A standard installation that only root may change: its user has root update it (no
    // password asked where the installation's update action allows it) and then goes on.
    void StartElevatedUpdate();
    void WatchElevatedUpdate();
    void OnElevatedUpdateDone(int exitCode);
    // An elevated update run serves only an installation root may update; false after reporting.
    bool MayUpdateElevated();
    // Stops everything Init and Run started, within the workers' time limits.
    void Uninit();
    // The orderly exit any part may call on the user-interface thread.
    void Exit();

    bool DetectRunMode();
    bool ReadDebugMode();

    void SetLog(CLogImplW* log) { log_ = log; }
    CLogImplW* Log() const { return log_; }

    // Start-up state copied in by the entry.
    void ApplyStartupState(const StartupState& state);
    bool HasUninstallMutex() const { return hasUninstallMutex_; }
    void SetHasUninstallMutex(bool held) { hasUninstallMutex_ = held; }

    // What the configuration says about the launcher log (valid after PreInit).
    bool LauncherLogEnabled() const;
    const std::string& RegistryPath() const;

    RunMode GetRunMode() const { return runMode_; }
    bool NeedsServer() const { return needsServer_; }
    bool IsGuest() const { return guest_; }
    bool IsDebugMode() const { return debugMode_; }
    int StepMode() const { return stepMode_; }
    bool IsFast() const { return fast_; }
    bool IsClosing() const { return closing_; }
    // A run without a window; it failed when a message box or a missing step ended it.
    bool IsHeadless() const { return headless_; }
    bool RunFailed() const { return runFailed_; }
    // The skinned wizard was on the desktop during this run.
    bool WizardShown() const { return wizardShown_; }
    const LauncherEnvironment& Environment() const { return env_; }
    const plat::OsInfo& OsInformation() const { return osInfo_; }

    // The language string n of the current table ("" before a language is chosen).
    std::wstring LanguageString(int id) const;
    const std::wstring& InstallFolder() const { return installFolder_; }
    const std::wstring& WindowTitle() const { return windowTitle_; }

    // The private messages 0x914..0xB08 and WM_COPYDATA that reach the main dialog. Once the
    // closing flag is set, every one is ignored (what it owns is released).
    void OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The dialog's timers 2222..2225 (each fires once); false leaves any other timer to the dialog.
    bool OnTimer(uint32_t timerId);

    // What the downloader reports, on the user-interface thread.
    bool fireCudReceived(CBuffer& data) override;
    bool fireKbProgress(int64_t received, int64_t total) override;
    bool fireKbReceived(CBuffer& data) override;
    bool fireLicenseReceived(CBuffer& data) override;
    bool fireUpdateXmlReceived(CBuffer& data) override;
    bool fireFilePartReceived(CBuffer& data, bool error) override;
    bool fireLauncherReceived(CBuffer& data) override;
    bool fireDownloadProgress(uint32_t bytes, bool continuing) override;
    bool fireEndRequest() override;
    bool fireNetError(uint32_t kind, uint32_t error, uint32_t status,
                      const std::string& text) override;

private:
    friend class CLogicTestAccess;

    void LogLine(const std::string& text, bool lineEnd = true) const;
    void LogNewLine() const;
    void RunMessageLoop();
    bool WaitForClientsToClose();
    bool IsRegisteredFolder(const std::string& folder) const;
    // A box that ends the run: on the wizard's message page, or without the wizard on standard
    // error and in the log, taken as answered with its default button, which closes the launcher.
    void ShowMessageBox(int stringId);
    // The same with the text's "%s" replaced by the full name.
    void ShowMessageBoxWithFullName(int stringId);
    void ShowMessageBoxText(const std::wstring& text);
    void DetermineInstallFolder();
    // The main dialog: the skinned wizard on the desktop, or a hidden stand-in without one.
    plat::WindowOptions DialogWindowOptions();
    intptr_t OnDialogMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void CreateDialogStandIn();
    void DestroyDialogStandIn();
    // False (logged) when there is no desktop to show the wizard on: the run goes on headless.
    bool OpenDesktop();
    void CreateSkinDialog();
    void DestroySkinDialog();
    void LogRefusalsThroughDialog();
    // The wizard's first pages of a run, once the install folder is known.
    void ShowStartPages();
    // A box of the wizard (purpose, buttons, look); without a window it ends the run.
    void ShowBox(const std::wstring& text, int32_t purpose, int32_t type = wiz::kBoxTypeOk,
                 bool errorLook = false);
    // The administrator cannot be asked: the player may install for himself instead.
    bool OfferPortableInstall();
    void ApplyWizardChoices();

    // IWizardActions
    void WizardLog(const std::string& text, bool lineEnd) override;
    void WizardExit() override;
    void WizardInstall() override;
    void WizardUninstall() override;
    void WizardLaunch() override;
    void WizardRetry(int32_t purpose) override;
    void WizardCancelAssistant() override;
    void WizardContinueAfterRuntimeUpdate() override;
    void WizardStartWork() override;
    bool WizardRuntimePresent() const override;
    bool WizardSetCustomServer(const std::string& address) override;
    void WizardDropCustomServer() override;
    bool WizardSelectServer() override;
    std::string WizardServerUrl() const override;
    void WizardOpenUrl(const std::string& url) override;
    void WizardLanguageChanged(const std::string& code, bool fromInitialization) override;
    std::optional<std::string> WizardChooseFolder(const std::string& start,
                                                  const std::wstring& title) override;
    void WizardSpeedLimitChanged(uint64_t bytesPerSecond) override;
    std::wstring WizardDefaultFolder(bool guest) override;
    bool ClientProcessRuns() const;

    // Handlers of the private messages.
    // lParam of a started client: how it was seen to be up.
    void OnExitRequest(uintptr_t reason, intptr_t detail = 0);
    // wParam: why the start failed (ClientStartFailure); lParam: the exit code of an ended client.
    void OnClientStartFailed(uintptr_t reason = 0, intptr_t exitCode = 0);
    void OnUnpackResult(intptr_t result);
    void OnCheckResult(uintptr_t document, intptr_t result);
    void OnCheckDone();
    void OnAssistantInitResult(uintptr_t processOrError, intptr_t result);
    void OnAssistantWorkResult(uintptr_t command, intptr_t result);
    void OnAssistantCommandDone(uint32_t command, uint32_t result);
    void OnTrayIcon(uintptr_t iconId, intptr_t event);
    void OnDownloadDone(NetEx::CRequestHttx* request);
    // Frees what a message carries when it is not handled (after close).
    // The transport and the downloader: created once, stopped within their limits.
    void InitNetwork();
    void ShutdownNetwork();
    // A step whose subsystem is not built yet and after which nothing would happen: the hidden
    // window must not wait forever, so the run ends.
    void EndAtMissingStep(const std::string& step);
    // Without a window: ends the progress output, writes the reason as one terminal line on
    // standard error and marks the run as failed.
    void ReportHeadlessFailure(const std::string& reason);
    void StartUpdateCycle();
    // False (after the box) when another launcher works on the install folder.
    bool LockInstallFolder();
    // Lines the window layer reports from its socket thread, written here on the UI thread.
    void WriteQueuedRefusals();

    // Steps that belong to the update cycle, the assistant protocol, the tray, the silent download,
    // the unpacker, the checker and the uninstall flow. Until those are built each logs one line.
    void ProcessAddPackageTask(uintptr_t taskId);
    void ProcessAfterDownload();
    void ProcessStartDownload();
    void OnServerInfoReady();
    void ReadLauncherUpdateFromChecker();
    // Why a run that needs a new launcher ends without installing anything.
    std::wstring NewLauncherNeededText() const;
    void LogUnpackerPath();
    // The unpacker's failure: the file error box, or the invalid package box.
    void ShowUnpackerError(bool withFileText);
    // True (and logged) when the unpacker refused a part because it has stopped.
    bool UnpackerStoppedFirst();
    void PressRestartButton();
    // Self-replacement (logic_self_replacement.cpp): the download of the announced launcher, its
    // check and "Launcher.tmp.exe", the restart into it, and the start-up step of each launcher.
    bool DownloadNewLauncher();
    void OnNewFileComplete(const std::string& partFile);
    bool RestartLauncher(const std::string& folder, const char* fileName,
                         const std::vector<std::wstring>& arguments);
    bool IsNewLauncherItem(const CDownloadItem& item) const;
    // False when this run is the temporary copy (or ends because it found it): nothing else runs.
    bool ReplaceLoader();
    void ReplaceLauncherAsRoot();
    void UpdateDesktopShortcut();
    // The links of a new installation: the guest's own, or the desktop links of a standard one.
    void CreateInstallShortcuts();
    std::vector<AssistantIconEntry> ApplicationIconEntries() const;
    // The applications installed with the client now: the internal ones, then the external ones
    // the user chose.
    std::vector<AppListRecord> CurrentApplications() const;
    // Whether they differ from those of the installed list ("applist.dat").
    bool ApplicationsChanged() const;
    // The install-folder slot of this installation (0 when it holds none).
    int SlotOfThisInstallation() const;
    // The links of this installation as the configuration's link choices say.
    InstallationLinks LinksOfThisInstallation() const;
    // The installed launcher copies itself to the temporary folder and starts the copy there.
    bool RunTemporaryUninstaller();
    // The temporary folder, made when it does not exist yet.
    static std::filesystem::path TemporaryFolder();
    // Copies this launcher into the temporary folder under the name `claimName` takes there and
    // starts the copy with `arguments`; `what` names it in the log.
    TemporaryCopyStart StartTemporaryCopy(
        std::filesystem::path (*claimName)(const std::filesystem::path&),
        const std::vector<std::wstring>& arguments, const std::string& what);
    // The copy's removal: other launchers and the client ended, then the worker or the assistant.
    void StartUninstall();
    void RemoveUninstallCopyAtEnd();
    void FinishUninstallPage(bool success);
    // Deletes the user's own desktop links of a removed standard installation: the assistant
    // leaves the folders the user controls alone.
    void DeleteDesktopLinksOfRemovedInstallation();
    void ShowUnpackProgress(intptr_t value);
    void ShowUninstallProgress(intptr_t value);
    void HandleDownloadData();
    // The silent download (logic_silent_download.cpp) and its tray icon (logic_tray.cpp).
    void DecideSilentDownloadMode();
    void OnEnumSilentDownloadLauncherWindow(plat::WindowHandle window);
    // This launcher's window is listed: the next launcher of the program may decide.
    void FinishStart();
    void SetSilentDownload(bool on);
    void AnswerSilentDownload();
    // 0: the other launchers of this program leave their silent download; 1: the launchers of the
    // installation being removed show themselves and end (false when one cannot be ended).
    bool NotifyOtherLaunchers(int mode);
    void ShowMainWindow(bool show);
    bool SilentDownloadRunCheck();
    void WatchClientDuringSilentDownload();
    ClientWindowQuery ClientQuery() const;
    // Debug mode or multiRun: a client is started even when one runs.
    bool LaunchesFreely() const;
    // Starts the client (or brings a running one to the front, then ends when exitWhenActivated).
    void StartClient(bool exitWhenActivated);
    void ShowTrayIcon(bool show);
    void ShowTrayBalloon(bool show);
    void SetTrayIconTooltip();
    void UpdateTrayMenu();
    void ShowWindowFromTray();
    void ShowDownloadFinishedBalloon();
    void HideTrayBalloon();
    void ToggleWindowFromTray();
    void OnTrayMenuCommand(uint32_t command);
    void ToggleDownloadPause();
    // A file of the update is being downloaded.
    bool DownloadRuns() const;
    // The assistant: one process per command, started (elevated unless root) with its secret on
    // its standard input; failures show their message box.
    void StartAssistant(uint32_t command);
    bool ExtractAssistant();
    bool LaunchAssistant(uint32_t command);
    // Takes the assistant's start answer: the pipe accepted from that very process only, and the
    // secret written first.
    bool OpenAssistantProcess(uint32_t processId);
    void CloseAssistantPipe();
    bool WriteToAssistant(std::span<const uint8_t> frame);
    std::optional<AssistantMessage> FillDataForAssistant(uint32_t command);
    void SendDataToAssistant(const AssistantMessage& message);
    bool SendAssistantRecord(uint32_t command);
    void SendAssistantCommandCode(uint32_t command);
    void SetAssistantProgress(intptr_t percent);
    // The assistant's process ended without its answer: refused elevation or a failure.
    void WatchAssistant();
    void StopWatchingAssistant();
    void ForgetAssistant();
    // Asks a connected assistant to stop and waits for it; true when it ended in time.
    bool CancelAssistant();
    void RemoveExtractedAssistant();
    // The install flow.
    bool SetInstallFolder(const std::wstring& folder);
    void OnInstall();
    bool StartInstall();
    void InstallLocal();
    void ContinueInstallation();
    void ContinueAfterKB();
    // Whether the installed client can start here, its log lines written.
    ClientPrerequisites CheckClientPrerequisitesHere();
    // At the start of an update run: false while the player reads what the client misses (OK
    // goes on with the work); without a window the run goes on after one line on stderr.
    bool CheckClientPrerequisitesAtStart();
    // The game is not started: why, to the player and in the log.
    void RefuseClientStart(const std::string& problem);
    // The long-name change: the copy in the temporary folder, the migrations at start, the
    // copy's own work and the finishing of a move that a killed run left half done.
    bool StartRenamingCopy(const RenameRequest& request);
    bool RunMigrations();
    // A start in the new folder of a standard installation whose move was cut short: true when
    // the renaming copy was started to have the assistant finish it.
    bool ResumeStandardRename();
    void StartSetLongName();
    bool RenameGuestFolder(const RenameRequest& request);
    bool FinishSetLongName();
    void FinishPendingRename();
    void CopyUserPreferences(const std::wstring& oldRegPath);
    void RelinkRenamedInstallation(const std::string& oldFolder, const std::string& oldLongName);
    // The links a standard installation has under its new names, the launcher's and its
    // applications'.
    std::vector<AssistantIconEntry> RenamedInstallationIcons() const;
    // The links of the applications listed in the folder.
    std::vector<AssistantIconEntry> RenamedApplicationIcons(const std::string& folder) const;
    void RecordRenameAction(uint32_t actionId);
    bool WaitForRenamingCopy();
    void RetryFailedRequest();
    void TryNextDataUpdateUrl();
    void RetryLicenseDownload();
    void RetryManifestDownload();
    void RetryFileDownload();
    void OnLicenseReceived();
    void OnKbProgress(int64_t received, int64_t total);
    void SaveAndInstallKb(CBuffer& data);
    void OnManifestReceived(CBuffer& data);
    // The rest of the manifest's arrival, once it is taken (signed or not).
    void AcceptManifest(std::string xml);
    void LoadPreviousManifest();
    // Signed updates (logic_signed_updates.cpp): the signature asked for after the manifest, its
    // check, and the build recorded once an update is done.
    void ReadUpdateKeys();
    void RequestManifestSignature(std::span<const uint8_t> served);
    void OnManifestSignatureReceived(CBuffer& data);
    // Takes the manifest text out of the answer and goes on with it (a signed one only when its
    // build and expiry are accepted).
    void OpenManifest(std::span<const uint8_t> answer, bool signedAnswer);
    bool AcceptManifestStamp(const std::string& xml);
    void RefuseManifest(const std::string& problem);
    uint64_t LastInstalledBuild() const;
    void RecordInstalledBuild();
    void OnFilePartReceived(CBuffer& data, bool error);
    void OnLauncherReceived(CBuffer& data);
    void AddDownloadProgress(uint32_t bytes, bool continuing);
    void OnNetworkError(uint32_t kind, uint32_t error, uint32_t status, const std::string& text);
    NetworkErrorStrings NetworkErrorTexts() const;
    // The update cycle's own steps.
    void StartCheck();
    std::shared_ptr<CCheckerThread> NewChecker();
    void StartChecker(const std::shared_ptr<CCheckerThread>& checker);
    // Download run mode: the client's pipe, its tasks and the watch on the client.
    void ConnectClientPipe();
    // False when no task can start now (none queued, or one is being worked on).
    bool ConfigureClientTaskCheck(CCheckerThread& checker);
    void FinishClientTask();
    void WatchClient();
    // False (logged with the step) while there is no downloader to send a request.
    bool NetworkStarted(const char* step) const;
    void RequestManifest();
    void RequestLicense();
    // Requests the first queued item from the bytes it already holds; after a part file of an
    // earlier run was taken over, complete items go straight to the unpacker.
    void RequestNextItem();
    // Starts fetching the changed entries of the planned packages by range (true when started);
    // the whole-package download follows once they are done.
    bool StartRangedFetch();
    void OnRangedFetchDone();
    // False when the part was wrong and was dropped to be downloaded again.
    bool AddUnpackTask(CDownloadItem& item, const std::string& partFile, bool fromTemporaryFile,
                       bool wrong);
    void FailOver(int failedKind);
    // The retry timer's work: the request again, or the next server once the tries ran out.
    void RetryOrFailOver(int failedKind, const char* step, const char* attemptLine);
    // 5 license, 6 manifest, 7 file, 9 assistant command.
    void RepeatRequest(int kind);
    void ShowNoServerLeft();
    void UpdateProgress(int64_t unpackedBytes);
    void PrintHeadlessProgress();
    // The download page: its status text, bar and the line with speed and time left.
    void ShowWizardProgress(const UpdateProgressView& view);
    // Without a window: the progress at 100 % and a line that says what the update did.
    void ReportHeadlessDone();
    bool EnoughFreeSpace();
    // True (after ending the run) when the item arrived wrong as often as a server may try.
    bool WrongTooOften(const CDownloadItem& item);
    // Work is waiting but the game runs: show it and end without touching its files.
    void EndWhileTheClientRuns();
    std::string PartFileOf(const CDownloadItem& item) const;
    // Called by whoever starts the assistant: its answers are taken from that process only.
    void SetAssistantProcess(uint32_t processId, uint32_t pendingCommand);

    LauncherEnvironment env_;
    plat::OsInfo osInfo_;
    CLogImplW* log_ = nullptr;
    std::unique_ptr<LogicParts> parts_;

    // Start-up state.
    int rc_ = rcNone;
    std::wstring modeArgument_;
    std::wstring uninstallPath_;
    std::wstring installFolder_;
    // The client's -appID value, set once the installation's folder is final.
    std::wstring taskbarIdentity_;
    bool fast_ = false;
    // Every installed file is read, whatever the record of verified files says.
    bool verifyAll_ = false;
    bool runByClient_ = false;
    bool runByClientCritical_ = false;
    bool restart_ = false;
    bool autoInstall_ = false;
    RunMode runMode_ = rmUnknown;
    bool needsServer_ = false;
    bool guest_ = false;
    bool debugMode_ = false;
    int stepMode_ = 0;
    uint32_t clientWindow_ = 0;  // the requesting client window of a "/download" run
    std::wstring longNameRequest_;
    // The request of a renaming copy (rmSetLongName), read from its command line.
    std::optional<RenameRequest> renameRequest_;
    std::wstring fullName_;
    std::wstring windowTitle_;
    uint32_t dialog_ = 0;

    // Run state.
    bool hasUninstallMutex_ = false;
    bool closing_ = false;
    bool messageLoopEnd_ = false;
    bool networkInitialized_ = false;
    bool headless_ = false;
    bool runFailed_ = false;
    // The wizard shows the end of the work (the finish or the result page): a display lost then
    // takes nothing from the run.
    bool workDone_ = false;
    // This run is root updating the installation for one of its users.
    bool elevatedUpdate_ = false;
    // Root updated the installation for this run, which then writes nothing into it.
    bool rootUpdated_ = false;
    // The assistant was asked once to make the installation root's.
    bool rightsAsked_ = false;
    // False while the box telling what the client misses on this system waits for its OK.
    bool runtimePresent_ = true;

    // Exit-related flags (client start thread, tray, silent download).
    bool clientStartPending_ = false;
    bool clientRunning_ = false;
    bool clientStartFailed_ = false;
    bool exitAllowed_ = false;
    bool silentDownloadFinished_ = false;
    bool silentDownloadActive_ = false;
    // The silent download ended in this run and its kept files are being applied.
    bool silentDownloadLeft_ = false;
    // What the other launchers of this program do (SilentDownloadMode), decided at the start.
    int silentDownloadMode_ = 1;
    int otherLauncherPid_ = 0;
    // The other launcher did not say that it downloads silently.
    bool otherLauncherNotSilent_ = true;
    bool windowVisible_ = false;
    bool trayShown_ = false;
    bool downloadPaused_ = false;
    // The pause held back the next file request.
    bool fileRequestHeld_ = false;
    // From the first file request to the end of the download.
    bool downloadRunning_ = false;
    std::wstring trayProgressText_;
    // The player closed the game during the silent download: the update is applied and the run
    // ends without starting the game again.
    bool clientEndedDuringSilentDownload_ = false;

    // Update-cycle state the handlers read.
    bool newLauncherUnpacked_ = false;
    bool newLauncherNeeded_ = false;
    // This launcher was written from the "Launcher.tmp.exe" it found at its start.
    bool justReplaced_ = false;
    bool extraShortcutsToUpdate_ = false;
    std::wstring licenseText_;
    bool expectArchivedManifest_ = true;
    // The next answer of the manifest kind is the signature of the manifest received before it.
    bool awaitingManifestSignature_ = false;
    // Shared by the license, manifest and file requests; reset by failover and by each part.
    int attempts_ = 0;
    // Downloads in a row that arrived whole but with the wrong size or CRC-32: counted like
    // attempts, so that a manifest that never matches its package cannot download forever.

    // 5 license, 6 manifest, 7 file, 9 assistant command: what failover repeats.
    int failedKind_ = 0;
    std::wstring lastErrorText_;
    // What the progress display shows: the view, its numbers and the status text.
    UpdateProgressView progress_;
    std::wstring statusText_;
    // When the wizard's download page last showed the progress: it follows at most ten times a
    // second, since reports come with every piece received.
    int64_t wizardProgressShownMs_ = 0;

    // Assistant: the command it was started for, and its process (read by the window layer's
    // socket thread, hence shared).
    uint32_t pendingAssistantCommand_ = 0;
    std::shared_ptr<StartedAssistant> assistant_ = std::make_shared<StartedAssistant>();
    int assistantProgress_ = 0;
    int assistantEndedLooks_ = 0;
    // The install folder and kind of installation: from the command line, or the wizard's choice.
    std::wstring chosenFolder_;
    bool guestChosen_ = false;
    // The links of a new installation wait until its files are in place: a failed install must
    // leave no link to a game that is not there.
    bool installLinksPending_ = false;

    // The wizard on the desktop (windowed runs only).
    std::unique_ptr<plat::IDesktopSession> desktop_;
    std::unique_ptr<SkinContext> skinContext_;
    std::unique_ptr<CDialog> skinDialog_;
    std::unique_ptr<CWizard> wizard_;
    // The checker reached the point where the player's choices are needed.
    bool serverInfoReady_ = false;
    // The player pressed install before the check was there: it goes on when it is.
    bool installPressed_ = false;
    bool termsShown_ = false;
    bool wizardShown_ = false;
};
