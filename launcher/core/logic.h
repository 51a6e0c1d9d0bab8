#pragma once
// The launcher's central object: owns the configuration values, the start-up state, the workers
// and the main dialog, and runs the life steps PreInit -> Init -> Run -> Uninit.
#include <cstdint>
#include <memory>
#include <string>

#include "launcher/core/launcher_environment.h"
#include "launcher/core/run_mode.h"
#include "launcher/core/startup_state.h"
#include "platform/os_info.h"

class CLogImplW;
class LogicParts;

class CLogic {
public:
    // The start-up codes, named as the log and the rest of the launcher spell them.
    static constexpr int rcNone = ::rcNone;
    static constexpr int rcUninstall = ::rcUninstall;
    static constexpr int rcUninstallFrom = ::rcUninstallFrom;

    explicit CLogic(LauncherEnvironment environment = LauncherEnvironment::ForThisProcess());
    ~CLogic();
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
    const LauncherEnvironment& Environment() const { return env_; }
    const plat::OsInfo& OsInformation() const { return osInfo_; }

    // The language string n of the current table ("" before a language is chosen).
    std::wstring LanguageString(int id) const;
    const std::wstring& InstallFolder() const { return installFolder_; }
    const std::wstring& WindowTitle() const { return windowTitle_; }

    // Handles a private message of the main dialog; false when it is not one of ours.
    bool OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

private:
    void LogLine(const std::string& text, bool lineEnd = true) const;
    void LogNewLine() const;
    void RunMessageLoop();
    bool WaitForClientsToClose();
    bool IsRegisteredFolder(const std::string& folder) const;
    bool CanWriteRegistry();
    // The wizard's message-box page; until it exists the box goes to standard error and the log
    // and is taken as answered with its default button, which closes the launcher.
    void ShowMessageBox(int stringId);
    void DetermineInstallFolder();
    void CreateDialogStandIn();
    void DestroyDialogStandIn();

    LauncherEnvironment env_;
    plat::OsInfo osInfo_;
    CLogImplW* log_ = nullptr;
    std::unique_ptr<LogicParts> parts_;

    // Start-up state.
    int rc_ = rcNone;
    std::wstring modeArgument_;
    std::wstring uninstallPath_;
    std::wstring installFolder_;
    bool fast_ = false;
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
    std::wstring fullName_;
    std::wstring windowTitle_;
    uint32_t dialog_ = 0;

    // Run state.
    bool hasUninstallMutex_ = false;
    bool closing_ = false;
    bool messageLoopEnd_ = false;
    bool networkInitialized_ = false;
};
