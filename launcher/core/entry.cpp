#include "launcher/core/entry.h"
#include "launcher/core/headless_progress.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <span>

#include "common/digest_text.h"
#include "common/log.h"
#include "launcher/config/crc_file.h"
#include "launcher/core/installer_error.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/launcher_usage.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/startup_state.h"
#include "platform/files/folders.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "platform/process/process_identity.h"
#include "platform/process/standard_streams.h"
#include "platform/text/text.h"
#include "platform/threads/named_mutex.h"
#include "window_system/message.h"

#ifndef LAUNCHER_VERSION
#define LAUNCHER_VERSION "0.0.0.0"
#endif

namespace {

constexpr const char* kInstallerErrorCaption = "Installer Error";

void WriteStartHeader(CLogImplW& log, const CLogic& logic, const std::wstring& commandLine, int rc,
                      const std::string& version) {
    log.WriteTitle("launcher started", true);
    log.WriteLine("v" + version);
    log.WriteTimestampTitle();
    log.WriteLine(L"\nOS: " + logic.OsInformation().description + L"\n");
    log.WriteLine("Command line:");
    if (!commandLine.empty())
        log.WriteLine(ShowControlCharacters(commandLine));
    log.WriteLine("Parse command line");
    log.WriteLine("g_rc = ", false);
    log.WriteLine(StartupCodeLogName(rc));
}

// <data folder>/game-launcher/logs/<16 hex digits of the installation folder's SHA-256>; empty
// when the user has no data folder.
std::filesystem::path PlayerLogFolder(const std::filesystem::path& installFolder) {
    const std::filesystem::path data = plat::GetSpecialFolder(plat::SpecialFolder::LocalAppData);
    const std::string folder = installFolder.string();
    const std::string digest = Sha256HexPrefix(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(folder.data()), folder.size()),
        16);
    if (data.empty() || digest.empty())
        return {};
    return data / "game-launcher" / "logs" / digest;
}

// "--settings" and "--set": reads or changes the settings and ends, without a window or a log.
// 2 when an argument or an assignment is refused (nothing is written then), 1 when the settings
// cannot be read or a write fails.
int RunSettings(const StartupState& state) {
    if (!state.error.empty()) {
        std::cerr << state.error << std::endl;
        return 2;
    }
    std::string why;
    const std::optional<SettingsScope> scope = OwnSettingsScope(&why);
    if (!scope) {
        std::cerr << "Cannot read the settings: " << why << std::endl;
        return 1;
    }
    const SettingsRun run = ApplySettings(*scope, state.settingAssignments);
    std::cout << run.out << std::flush;
    for (const std::string& line : run.refusals)
        std::cerr << line << "\n";
    if (run.exitCode == 2)
        std::cerr << "Nothing was changed.\n";
    std::cerr << std::flush;
    if (run.exitCode == 0 && state.showSettings)
        std::cout << SettingsReport(*scope) << std::flush;
    return run.exitCode;
}

}  // namespace

EntryHooks DefaultEntryHooks() {
    EntryHooks hooks;
    hooks.createLogic = [] { return std::make_unique<CLogic>(); };
    hooks.showErrorBox = [](const std::string& text, const std::string& caption) {
        std::cerr << caption << ": " << text << std::endl;
    };
    hooks.fileVersion = LAUNCHER_VERSION;
    return hooks;
}

int RunEntry(const std::vector<std::wstring>& arguments, const EntryHooks& hooks,
             const std::string& argumentProblem, bool elevatedUpdate) {
    StartupState state = ParseArguments(arguments);
    state.elevatedUpdate = elevatedUpdate;
    if (state.error.empty())
        state.error = argumentProblem;
    // Without a window a failure must reach a script as the exit code; windowed runs end with 0.
    const bool headless = IsHeadlessRun(state.headless);
    const auto showErrorBox = [&hooks, headless](const std::string& text,
                                                 const std::string& caption) {
        hooks.showErrorBox(text, caption);
        if (!headless && hooks.showDesktopBox)
            hooks.showDesktopBox(text, caption);
    };
    if (state.help && state.error.empty()) {
        // Asked what the launcher takes: it answers and starts no job.
        std::cout << LauncherUsageText() << std::flush;
        return 0;
    }
    if (state.settingsRun)
        return RunSettings(state);
    const std::wstring commandLine = BuildLauncherCommandLine(arguments);
    if (state.rc == rcCrc && state.error.empty()) {
        WriteCrcFile();
        return 0;
    }

    std::unique_ptr<CLogic> logic;
    try {
        logic = hooks.createLogic();
    } catch (...) {
    }
    if (!logic) {
        showErrorBox("pLogic: create", kInstallerErrorCaption);
        return 1;
    }

    const bool preInitialized = logic->PreInit();
    plat::FileHandle logFile;
    if (preInitialized && logic->LauncherLogEnabled()) {
        const std::filesystem::path& executable = logic->Environment().executablePath;
        ChooseLogFileName(executable.string(), &logFile);
        // A standard installation is root's: the player's own run keeps its log in the player's
        // data folder, one folder per installation.
        if (!logFile.IsValid()) {
            const std::filesystem::path folder = PlayerLogFolder(executable.parent_path());
            std::error_code failed;
            if (!folder.empty() && (std::filesystem::create_directories(folder, failed), !failed))
                ChooseLogFileName((folder / executable.filename()).string(), &logFile);
        }
    }

    CLogImplW log;
    if (logFile.IsValid())
        log.Open(std::move(logFile));
    log.SetUtf8(true);
    log.SetFlush(false);
    WriteStartHeader(log, *logic, commandLine, state.rc, hooks.fileVersion);

    plat::EnsureMessageQueue();
    logic->SetLog(&log);
    g_pLog = &log;

    bool failed = false;
    auto fail = [&](const std::string& boxText, const std::string& logText) {
        failed = true;
        // The log first: the box waits for the user, and a lost X server ends the process there.
        if (!logText.empty())
            log.WriteLine("Installer Error: " + logText);
        if (!boxText.empty())
            showErrorBox(boxText, kInstallerErrorCaption);
    };

    std::optional<plat::NamedMutex> uninstallMutex;
    bool proceed = true;
    if (state.rc == rcUninstall && plat::NamedMutexExists(kUninstallMutexName)) {
        log.WriteLine("other launcher instance detected, exiting");
        proceed = false;
    }
    if (proceed && !preInitialized) {
        fail("g_pSystem->preinit", "g_pSystem->preinit");
        proceed = false;
    }
    if (proceed && !state.error.empty()) {
        fail(state.error, state.error);
        proceed = false;
    }
    if (proceed &&
        (state.rc == rcUninstall || state.rc == rcUninstallFrom || state.rc == rcUninstallTemp) &&
        !logic->HasUninstallMutex()) {
        uninstallMutex = plat::NamedMutex::Create(kUninstallMutexName, true);
        logic->SetHasUninstallMutex(uninstallMutex.has_value());
    }

    // Another local user may have taken the usual runtime folders first: say where we went.
    for (const std::string& note : plat::RuntimeFolderNotes())
        log.WriteLine(note);

    if (proceed) {
        logic->ApplyStartupState(state);
        try {
            if (!logic->Init(state.rc, state.modeArgument))
                throw InstallerCodeError(1);
            log.WriteLine("pLogic->init() succeed");
            if (!logic->Run())
                throw InstallerCodeError(2);
            log.WriteLine("pLogic->run() succeed");
            logic->Uninit();
            log.WriteLine("pLogic->uninit() succeed");
        } catch (const InstallerTextError& error) {
            fail(error.what(), error.what());
        } catch (const InstallerCodeError& error) {
            switch (error.code()) {
                case 1:
                    fail("pLogic->init", "pLogic->init");
                    break;
                case 2:
                    logic->Uninit();
                    fail("pLogic->run", "pLogic->run");
                    break;
                case 3:
                    logic->Uninit();
                    fail("", "3");
                    break;
                default:
                    break;
            }
        } catch (...) {
            log.WriteLine("Installer Error: unknown");
            showErrorBox("unknown", "error");
            failed = true;
        }
    }

    if (uninstallMutex) {
        uninstallMutex->Release();
        uninstallMutex.reset();
    }
    failed = failed || logic->RunFailed();
    // The wizard's error boxes tell whoever started the launcher too.
    const bool wizardFailed = logic->WizardShown() && logic->RunFailed();
    logic.reset();
    log.WriteLine("Launcher finished");
    g_pLog = nullptr;
    log.Close();
    return (headless && failed) || wizardFailed ? 1 : 0;
}

int LauncherMain(int argc, char** argv, const EntryHooks& hooks) {
    std::vector<std::wstring> arguments;
    std::string problem;
    // Started elevated by a user (through pkexec, or a program with root's set-user-id): the
    // arguments are that user's and choose nothing. The run only updates the installation this
    // launcher belongs to, once it has checked that root alone could have put it there.
    if (plat::OwnUserId() == 0 &&
        (plat::RealUserId() != 0 || plat::EnvironmentValue("PKEXEC_UID").has_value())) {
        // A launcher file marked to run as root for anyone would let any user choose this run's
        // environment: only an elevation the administrator set up (pkexec) counts.
        if (plat::OwnProgramIsSetId() || !plat::BecomeRootWholly()) {
            hooks.showErrorBox("cannot act as root", kInstallerErrorCaption);
            return 1;
        }
        plat::DetachFromStartingUser();
        // Nothing of the user's environment chooses a folder or program for root; what this run
        // starts (the assistant for the links) serves root, not the asking user. The sandbox root
        // is the tests' own setting.
        plat::KeepOnlyEnvironmentValues(
            {"LAUNCHER_SANDBOX_ROOT", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
        plat::SetEnvironmentValue("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
        const std::string rootHome = plat::HomeFolderOfUser(0);
        plat::SetEnvironmentValue("HOME", rootHome.empty() ? "/root" : rootHome);
        return RunEntry({std::wstring(launcher_switch::kHeadless)}, hooks, problem, true);
    }
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(plat::FromUtf8(argv[i]));
        // A path that is not UTF-8 would name another file once converted.
        if (problem.empty() && plat::ToUtf8(arguments.back()) != argv[i])
            problem = "Invalid command line: argument " + std::to_string(i) + " is not UTF-8 text";
    }
    return RunEntry(arguments, hooks, problem);
}
