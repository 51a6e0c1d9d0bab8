// Runs the built launcher as a real process in a sandbox and reads what it logged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "common/buffer.h"
#include "common/cipher.h"
#include "launcher/core/entry.h"
#include "launcher/urls/cud_data.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/runtime_folder.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string stderrText;
    std::string log;  // the one log file beside the launcher, "" when none was written
    bool logWritten = false;
};

class LauncherProcess : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = dir_.path() / "sandbox";
        fs::create_directories(sandbox_ / "global");
        fs::permissions(sandbox_ / "global", fs::perms(01777));
        // The launcher and this test share machine-wide objects only through the sandbox.
        setenv("LAUNCHER_SANDBOX_ROOT", sandbox_.c_str(), 1);
        plat::SetSystemRuntimeFolder(sandbox_ / "global");
        game_ = dir_.path() / "game";
        fs::create_directories(game_);
    }
    void TearDown() override {
        plat::SetSystemRuntimeFolder({});
        unsetenv("LAUNCHER_SANDBOX_ROOT");
    }

    fs::path InstallLauncher(const std::string& name, const fs::path& from = {}) {
        fs::path target = game_ / name;
        fs::copy_file(from.empty() ? testenv::BuiltProgram("Launcher") : from, target,
                      fs::copy_options::overwrite_existing);
        return target;
    }

    RunResult Run(const fs::path& launcher, const std::vector<std::string>& args) {
        const fs::path errFile = dir_.path() / "stderr.txt";
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRFILE\"",
                                         launcher.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        setenv("ERRFILE", errFile.c_str(), 1);
        for (const auto& entry : fs::directory_iterator(game_)) {
            if (entry.path().extension() == ".log")
                fs::remove(entry.path());
        }
        RunResult result;
        auto process = plat::SpawnProcess(argv, game_);
        if (!process || !process->Wait(60000)) {
            ADD_FAILURE() << "launcher did not run or did not end";
            if (process)
                process->Kill();
            return result;
        }
        result.exitCode = process->ExitCode().value_or(-1);
        result.stderrText = testenv::ReadFileText(errFile);
        for (const auto& entry : fs::directory_iterator(game_)) {
            if (entry.path().extension() == ".log") {
                EXPECT_FALSE(result.logWritten) << "more than one log file";
                result.log = testenv::ReadFileText(entry.path());
                result.logWritten = true;
            }
        }
        return result;
    }

    // A launcher whose resource archive holds a changed "config.xml".
    fs::path LauncherWithConfig(const std::string& from, const std::string& to) {
        const fs::path archiveDir = dir_.path() / "archive";
        fs::remove_all(archiveDir);
        fs::copy(testenv::SourceDir() / "resources" / "archive", archiveDir,
                 fs::copy_options::recursive);
        std::string config = testenv::ReadFileText(archiveDir / "config.xml");
        size_t at = config.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            config.replace(at, from.size(), to);
        testenv::WriteFileText(archiveDir / "config.xml", config);

        const fs::path rar = dir_.path() / "archive.rar";
        const fs::path exe = dir_.path() / "Launcher.patched";
        fs::copy_file(testenv::BuiltProgram("Launcher"), exe, fs::copy_options::overwrite_existing);
        EXPECT_EQ(RunTool({testenv::BuiltProgram("archive-tool").string(), "create-rar",
                           rar.string(), archiveDir.string()}),
                  0);
        EXPECT_EQ(RunTool({testenv::BuiltProgram("resource-tool").string(), "replace", exe.string(),
                           "ZIP", "130", rar.string()}),
                  0);
        return exe;
    }

    static int RunTool(const std::vector<std::string>& argv) {
        auto process = plat::SpawnProcess(argv);
        if (!process || !process->Wait(60000))
            return -1;
        return process->ExitCode().value_or(-1);
    }

    testenv::TempDir dir_;
    fs::path sandbox_;
    fs::path game_;
};

std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool Has(const std::string& log, const std::string& line) {
    for (const std::string& l : Lines(log))
        if (l == line)
            return true;
    return false;
}

TEST_F(LauncherProcess, WritesTheStartHeaderBesideItselfAndFinishes) {
    RunResult r = Run(InstallLauncher("Launcher"), {});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(r.logWritten);
    std::vector<std::string> lines = Lines(r.log);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], std::string(31, '=') + " launcher started " + std::string(31, '='));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(v\d+\.\d+\.\d+\.\d+)"))) << lines[1];
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex(R"(=+ \d{1,2}/\d{1,2}/\d{4} -- \d\d:\d\d:\d\d =+)")))
        << lines[2];
    EXPECT_EQ(lines[2].size(), 80u);
    // The description line starts and ends with a bare line feed of its own.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("\nOS: .+, (64|32)-bit\n"))) << lines[3];
    EXPECT_EQ(lines[4], "Command line:");
    EXPECT_EQ(lines[5], "Parse command line");
    EXPECT_EQ(lines[6], "g_rc = CLogic::rcNone");
    // A launcher under another name than the installed one is the downloaded installer.
    EXPECT_TRUE(Has(r.log, "Launcher run mode: rmInstall"));
    EXPECT_TRUE(Has(r.log, "Initializing CUD... OK"));
    EXPECT_TRUE(Has(r.log, "Selecting server URL: OK"));
    EXPECT_TRUE(Has(r.log, "pLogic->init() succeed"));
    EXPECT_TRUE(Has(r.log, "pLogic->uninit() succeed"));
    EXPECT_EQ(lines.back(), "Launcher finished");
    // The installer keeps the server-URL list in its working folder, enciphered.
    std::string cud = testenv::ReadFileText(game_ / "CUD.dat");
    EXPECT_FALSE(cud.empty());
    EXPECT_EQ(cud.find("127.0.0.1"), std::string::npos);
}

TEST_F(LauncherProcess, DistributorServerUrlsAreSelectedAndShownInDebugMode) {
    const fs::path exe = dir_.path() / "Launcher.filled";
    fs::copy_file(testenv::BuiltProgram("Launcher"), exe);
    ASSERT_EQ(RunTool({testenv::BuiltProgram("resource-tool").string(), "fill", exe.string(),
                       "SERVER_URL", "http://127.0.0.2:9/", "http://127.0.0.3:9/"}),
              0);
    // Debug mode lives under the parent key of the configured registry path.
    plat::SetRegistryLocation(plat::RegRoot::CurrentUser, sandbox_ / "registry" / "user");
    ASSERT_TRUE(plat::RegSetDword(plat::RegRoot::CurrentUser, L"Software\\DemoGames",
                                  L"MorvexDebugMode", 0x101));
    RunResult r = Run(InstallLauncher("Launcher", exe), {});
    plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.log, "Selecting server URL: http://127.0.0.2:9/")) << r.log;
}

TEST_F(LauncherProcess, WithTheLogSwitchedOffEveryStepStillRuns) {
    const fs::path exe =
        LauncherWithConfig("<logLauncher enable=\"true\"/>", "<logLauncher enable=\"false\"/>");
    RunResult r = Run(InstallLauncher("Launcher", exe), {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.logWritten);
    // The server-URL list was built and saved at shutdown.
    EXPECT_TRUE(fs::exists(game_ / "CUD.dat"));
}

TEST_F(LauncherProcess, AutomaticInstallOpensThePromotionUrl) {
    const std::string url = "http://127.0.0.1:8080/promo?id=7&x=$(y)";
    const fs::path exe =
        LauncherWithConfig("<automaticInstallMode enable=\"false\" promoURL=\"\"/>",
                           "<automaticInstallMode enable=\"true\" "
                           "promoURL=\"http://127.0.0.1:8080/promo?id=7&amp;x=$(y)\"/>");
    // A stand-in for the desktop's opener, found first on the PATH the launcher inherits.
    const fs::path bin = dir_.path() / "bin";
    const fs::path record = dir_.path() / "opened.txt";
    testenv::WriteFileText(
        bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".tmp\"\nmv \"" +
                              record.string() + ".tmp\" \"" + record.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    RunResult r = Run(InstallLauncher("Launcher", exe), {});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.exitCode, 0);
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testenv::ReadFileText(record), url);
}

TEST_F(LauncherProcess, StartedByTheClientItWaitsUntilTheClientHasClosed) {
    // The configured client process ("demo_client" beside the launcher) runs for two more seconds.
    const fs::path client = game_ / "demo_client";
    fs::copy_file("/bin/sleep", client);
    auto running = plat::SpawnProcess(std::vector<std::string>{client.string(), "2"});
    ASSERT_TRUE(running);
    RunResult r = Run(InstallLauncher("Launcher.exe"), {"/runByClientCritical"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.log, "  .. waiting for clients closing...")) << r.log;
    EXPECT_TRUE(Has(r.log, "    .. all clients closed, continue run launcher")) << r.log;
    EXPECT_TRUE(Has(r.log, "Msg cycle - start"));
    EXPECT_TRUE(running->Wait(0));
}

TEST_F(LauncherProcess, SecondUninstallerLeavesWhileTheFirstHoldsTheMutex) {
    const fs::path launcher = InstallLauncher("Launcher.exe");
    {
        auto held = plat::NamedMutex::Create(kUninstallMutexName, true);
        ASSERT_TRUE(held && held->IsOwned());
        RunResult r = Run(launcher, {"/uninstall", "/home/u/Desktop/Demo.desktop"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Has(r.log, "g_rc = CLogic::rcUninstall"));
        EXPECT_TRUE(Has(r.log, "other launcher instance detected, exiting")) << r.log;
        EXPECT_FALSE(Has(r.log, "pLogic->init() succeed"));
        EXPECT_EQ(Lines(r.log).back(), "Launcher finished");
    }
    // Once the first uninstaller is gone, the next one goes on to uninstall.
    RunResult r = Run(launcher, {"/uninstall", "/home/u/Desktop/Demo.desktop"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(Has(r.log, "other launcher instance detected, exiting"));
    EXPECT_TRUE(Has(r.log, "Launcher run mode: rmUninstaller")) << r.log;
}

TEST_F(LauncherProcess, RightsProbeNeverWritesThroughALink) {
    // A guest installation checks that it can write its folder; someone left the probe's name
    // there as a link to a file of theirs.
    testenv::WriteFileText(game_ / "guest.dat", "");
    const fs::path victim = dir_.path() / "victim.txt";
    testenv::WriteFileText(victim, "precious");
    fs::create_symlink(victim, game_ / "$test.bat");
    RunResult r = Run(InstallLauncher("Launcher.exe"), {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.log, "Launcher run mode:   Portable, rmUpdate")) << r.log;
    EXPECT_EQ(testenv::ReadFileText(victim), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "$test.bat")));
    // The folder was found writable, so the run went on to start the network (which this build
    // never initializes) instead of refusing the folder.
    EXPECT_TRUE(Has(r.log, "MessageBox: Unable init net transport")) << r.log;
}

// The key of "CUD.dat" comes from the configuration: the saved file opens with that key only.
TEST_F(LauncherProcess, CudFileIsEncipheredWithTheConfiguredKey) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    const fs::path exe = LauncherWithConfig(
        "<multiRun value=\"false\"/>", "<multiRun value=\"false\"/><cudKey>" + key + "</cudKey>");
    RunResult r = Run(InstallLauncher("Launcher", exe), {});
    EXPECT_EQ(r.exitCode, 0);
    const auto bytes = testenv::ReadFileBytes(game_ / "CUD.dat");
    ASSERT_FALSE(bytes.empty()) << r.log;
    CBuffer plain;
    ASSERT_TRUE(CCipher::Decipher(key.c_str(), bytes.data(), uint32_t(bytes.size()), plain));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(plain.GetData()), plain.GetLength())
                  .find("127.0.0.1"),
              std::string::npos);
    CBuffer withDefault;
    EXPECT_FALSE(
        CCipher::Decipher(kDefaultCudKeyHex, bytes.data(), uint32_t(bytes.size()), withDefault) &&
        std::string(reinterpret_cast<const char*>(withDefault.GetData()), withDefault.GetLength())
                .find("127.0.0.1") != std::string::npos);
}

struct FailureCase {
    const char* name;
    const char* launcherName;
    std::vector<std::string> args;
    const char* configFrom;  // "" keeps the built configuration
    const char* configTo;
    const char* box;  // expected message box text ("Installer Error: " + box on stderr)
    bool logged;      // a log file exists and ends with "Installer Error: " + box
};

class LauncherFailure : public LauncherProcess,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LauncherFailure, ShowsTheTextLogsItAndExitsWithZero) {
    const FailureCase& c = GetParam();
    fs::path source = *c.configFrom ? LauncherWithConfig(c.configFrom, c.configTo) : fs::path();
    RunResult r = Run(InstallLauncher(c.launcherName, source), c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.stderrText.find(std::string("Installer Error: ") + c.box), std::string::npos)
        << r.stderrText;
    EXPECT_EQ(r.logWritten, c.logged);
    if (c.logged) {
        EXPECT_TRUE(Has(r.log, std::string("Installer Error: ") + c.box)) << r.log;
        EXPECT_FALSE(Has(r.log, "pLogic->uninit() succeed"));
        EXPECT_EQ(Lines(r.log).back(), "Launcher finished");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entry, LauncherFailure,
    ::testing::Values(
        // A download order from a launcher that is not the installed one cannot be served.
        FailureCase{"init_fails", "Setup.exe", {"/download", "123"}, "", "", "pLogic->init", true},
        FailureCase{"required_value_missing",
                    "Launcher",
                    {},
                    "<WindowClassName>DemoQuestClientWindow</WindowClassName>",
                    "",
                    "Unable to load window class name",
                    true},
        FailureCase{"bad_cud_key",
                    "Launcher",
                    {},
                    "<multiRun value=\"false\"/>",
                    "<multiRun value=\"false\"/><cudKey>not a key</cudKey>",
                    "Invalid CUD.dat key in config.xml (common/cudKey): it must be 32 hexadecimal "
                    "digits",
                    true},
        // Without a theme there is no configuration, so no log either.
        FailureCase{"preinit_fails",
                    "Launcher",
                    {},
                    "<theme name=\"plumo\" path=\"theme_plumo\"/>",
                    "",
                    "g_pSystem->preinit",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
