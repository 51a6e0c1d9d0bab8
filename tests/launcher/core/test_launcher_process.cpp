// Runs the built launcher as a real process in a sandbox and reads what it logged.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <random>
#include <regex>
#include <thread>

#include "common/buffer.h"
#include "common/cipher.h"
#include "launcher/core/entry.h"
#include "launcher/urls/cud_data.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text/text.h"
#include "platform/threads/named_mutex.h"
#include "tests/support/other_user.h"
#include "tests/support/scoped_environment.h"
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

    // How the launcher's standard error is connected.
    enum class Stderr { File, ClosedPipe, Closed };

    RunResult Run(const fs::path& launcher, const std::vector<std::string>& args,
                  Stderr stderrTo = Stderr::File, const fs::path& workingFolder = {}) {
        const fs::path errFile = dir_.path() / "stderr.txt";
        fs::remove(errFile);
        // A closed pipe: the shell writes into the pipe until its reader (true) has gone, then
        // hands the pipe to the launcher as standard error, with SIGPIPE back at its default.
        const char* scripts[] = {
            "exec \"$0\" \"$@\" 2>\"$ERRFILE\"",
            "{ trap '' PIPE; while printf x 2>/dev/null; do :; done; trap - PIPE; "
            "exec \"$0\" \"$@\" 2>&1 >/dev/null; } | true",
            "exec \"$0\" \"$@\" 2>&-",
        };
        std::vector<std::string> argv = {"/bin/sh", "-c", scripts[int(stderrTo)],
                                         launcher.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        setenv("ERRFILE", errFile.c_str(), 1);
        for (const auto& entry : fs::directory_iterator(game_)) {
            if (entry.path().extension() == ".log")
                fs::remove(entry.path());
        }
        RunResult result;
        auto process = plat::SpawnProcess(argv, workingFolder.empty() ? game_ : workingFolder);
        if (!process || !process->Wait(60000)) {
            ADD_FAILURE() << "launcher did not run or did not end";
            if (process)
                process->Kill();
            return result;
        }
        result.exitCode = process->ExitCode().value_or(-1);
        if (fs::exists(errFile))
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

    // A launcher whose resource archive holds a changed "config.xml" (unchanged when `from` is
    // empty) and the extra files given (path inside the archive, content).
    fs::path LauncherWithConfig(
        const std::string& from, const std::string& to,
        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        const fs::path archiveDir = dir_.path() / "archive";
        fs::remove_all(archiveDir);
        fs::copy(testenv::SourceDir() / "resources" / "archive", archiveDir,
                 fs::copy_options::recursive);
        std::string config = testenv::ReadFileText(archiveDir / "config.xml");
        size_t at = from.empty() ? std::string::npos : config.find(from);
        EXPECT_TRUE(from.empty() || at != std::string::npos) << from;
        if (at != std::string::npos)
            config.replace(at, from.size(), to);
        testenv::WriteFileText(archiveDir / "config.xml", config);
        for (const auto& [name, content] : extra) {
            fs::create_directories((archiveDir / name).parent_path());
            testenv::WriteFileText(archiveDir / name, content);
        }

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
    // These runs are windowed runs; headless runs are tested with the update cycle.
    testenv::ScopedEnvironment display_{"DISPLAY", testenv::kTestDisplay};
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

// The window icons and the task-bar identity both read the icon under this id.
TEST(BuiltLauncher, CarriesItsIconUnderTheIdTheTaskBarIdentityReads) {
    std::unique_ptr<plat::ResourceFile> exe =
        plat::ResourceFile::Open(testenv::BuiltProgram("Launcher"));
    ASSERT_NE(exe, nullptr);
    const std::vector<uint8_t>* icon = exe->Find("ICON", 101);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(*icon, testenv::ReadFileBytes(testenv::SourceDir() / "resources" / "icon.png"));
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
    // The installer keeps the server-URL list beside itself, enciphered.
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

// Another user who made our runtime folder first neither stops the launcher nor goes unlogged.
TEST_F(LauncherProcess, RunsAndLogsWhenAnotherUserTookItsRuntimeFolder) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to start a process of another user";
    const fs::path usual = plat::RuntimeFolder();
    ASSERT_FALSE(usual.empty());
    fs::remove_all(usual);
    for (const fs::path& open : {dir_.path(), sandbox_})
        fs::permissions(open, fs::perms(0755));
    fs::permissions(usual.parent_path(), fs::perms(01777));
    testenv::OtherUserProcess squatter([&] { return mkdir(usual.c_str(), 0777) == 0 ? 1 : 0; });
    ASSERT_EQ(squatter.Result(), 1);

    RunResult r = Run(InstallLauncher("Launcher"), {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.log, "pLogic->init() succeed")) << r.log;
    EXPECT_TRUE(Has(r.log, "pLogic->run() succeed")) << r.log;
    bool noted = false;
    for (const std::string& line : Lines(r.log))
        noted = noted || (line.starts_with("Runtime folder: ") &&
                          line.find(usual.string()) != std::string::npos);
    EXPECT_TRUE(noted) << r.log;
    EXPECT_EQ(Lines(r.log).back(), "Launcher finished");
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
    // The folder was found writable, so the run went on to start the network instead of refusing
    // the folder.
    EXPECT_TRUE(Has(r.log, "Net transport successfully initialized")) << r.log;
}

// Paths that hold switch texts, in the value positions of the launcher's own command lines.
struct ValueCase {
    const char* name;
    std::vector<std::string> args;  // "{game}" stands for the launcher's folder
    const char* rcLine;
};

class LauncherValues : public LauncherProcess, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(LauncherValues, APathNeverChangesTheJob) {
    const ValueCase& c = GetParam();
    std::vector<std::string> args;
    for (std::string arg : c.args) {
        if (size_t at = arg.find("{game}"); at != std::string::npos)
            arg.replace(at, 6, game_.string());
        args.push_back(arg);
    }
    fs::create_directories(game_ / "crcgames" / "downloads" / "ugames");
    RunResult r = Run(InstallLauncher("Launcher.exe"), args);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(r.logWritten) << "no log: the run took the checksum path";
    EXPECT_TRUE(Has(r.log, c.rcLine)) << r.log;
    // The value stays inside its line: no line that any line end starts (CR, LF or both) reads as
    // a second start-up code or run mode.
    std::vector<std::string> decisions;
    size_t start = 0;
    while (start <= r.log.size()) {
        const size_t end = std::min(r.log.find_first_of("\r\n", start), r.log.size());
        const std::string line = r.log.substr(start, end - start);
        if (line.rfind("g_rc = ", 0) == 0 || line.rfind("Launcher run mode: ", 0) == 0)
            decisions.push_back(line);
        start = end + 1;
    }
    EXPECT_EQ(decisions, (std::vector<std::string>{c.rcLine, "Launcher run mode: rmUninstaller"}))
        << r.log;
    EXPECT_TRUE(Has(r.log, "Launcher run mode: rmUninstaller")) << r.log;
    EXPECT_FALSE(Has(r.log, "Use fast update mode")) << r.log;
    EXPECT_FALSE(fs::exists(game_ / "crc.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Entry, LauncherValues,
    ::testing::Values(ValueCase{"uninstall_link_holds_fast",
                                {"/uninstall", "/home/x/fastfox/Desktop/Game.desktop"},
                                "g_rc = CLogic::rcUninstall"},
                      ValueCase{"u_folder_holds_crc_download_ug",
                                {"/u", "{game}/crcgames/downloads/ugames"},
                                "g_rc = CLogic::rcUninstallFrom"},
                      // Line ends in the link are shown, not written.
                      ValueCase{"uninstall_link_holds_line_ends",
                                {"/uninstall",
                                 "/x\nParse command line\ng_rc = "
                                 "CLogic::rcUninstallFrom\r\nLauncher run mode: "
                                 "rmUpdate\u2028.desktop"},
                                "g_rc = CLogic::rcUninstall"},
                      // The temporary uninstaller's code is logged as rcNone.
                      ValueCase{"ug_link_holds_crc",
                                {"/ug", "/home/bob/crcgames/Game.desktop", "{game}/crcgames"},
                                "g_rc = CLogic::rcNone"}),
    [](const auto& info) { return std::string(info.param.name); });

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
        // Without a theme there is no configuration, so no log either (both shipped themes go).
        FailureCase{"preinit_fails",
                    "Launcher",
                    {},
                    "<theme name=\"plumo\" path=\"theme_plumo\"/>\n"
                    "        <theme name=\"sola\" path=\"theme_sola\"/>",
                    "",
                    "g_pSystem->preinit",
                    false},
        // A value-taking switch as the last argument.
        FailureCase{"u_without_folder",
                    "Launcher.exe",
                    {"/u"},
                    "",
                    "",
                    "Invalid command line: \"/u\" needs the folder to remove",
                    true},
        FailureCase{"download_without_window",
                    "Launcher.exe",
                    {"/download", "/home/x/Game"},
                    "",
                    "",
                    "Invalid command line: \"/download\" needs the decimal handle of the client "
                    "window",
                    true},
        // Not UTF-8: the path would name another file once converted.
        FailureCase{"argument_not_utf8",
                    "Launcher.exe",
                    {"/u", "/opt/G\xE4me"},
                    "",
                    "",
                    "Invalid command line: argument 2 is not UTF-8 text",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

constexpr const char* kInstallKey = "Software\\DemoGames\\DemoQuest\\Install";

void RegisterInstallation(const fs::path& folder) {
    ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::LocalMachine, plat::FromUtf8(kInstallKey)));
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::LocalMachine, plat::FromUtf8(kInstallKey),
                                   L"Directory", plat::FromUtf8(folder.string())));
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(LauncherProcess, ABrokenStandardErrorNeitherEndsTheRunNorReachesTheLog) {
    struct Case {
        const char* what;
        Stderr stderrTo;
        std::vector<std::string> args;
        bool showsBox;
    };
    // A new installation goes on as far as the network (it asks the absent server for its
    // license); an uninstall run that cannot make its temporary copy (the temporary folder is a
    // file here) shows a message box, whose text goes to standard error.
    const std::vector<std::string> uninstall{"/uninstall", "/home/u/Desktop/Demo.desktop"};
    fs::remove_all(sandbox_ / "tmp");
    testenv::WriteFileText(sandbox_ / "tmp", "not a folder");
    for (const Case& c : {Case{"install, closed pipe", Stderr::ClosedPipe, {}, false},
                          Case{"install, closed", Stderr::Closed, {}, false},
                          Case{"box, closed pipe", Stderr::ClosedPipe, uninstall, true},
                          Case{"box, closed", Stderr::Closed, uninstall, true}}) {
        fs::remove(game_ / "CUD.dat");
        RunResult r = Run(InstallLauncher("Launcher"), c.args, c.stderrTo);
        ASSERT_TRUE(r.logWritten) << c.what;
        EXPECT_EQ(Lines(r.log).back(), "Launcher finished") << c.what << r.log;
        if (!c.showsBox) {
            EXPECT_TRUE(Has(r.log, "Downloader successfully initialized")) << c.what << r.log;
            EXPECT_GT(fs::file_size(game_ / "CUD.dat"), 0u) << c.what;
            continue;
        }
        const std::string head = "MessageBox: ";
        const size_t at = r.log.find(head);
        ASSERT_NE(at, std::string::npos) << c.what << r.log;
        const std::string text =
            r.log.substr(at + head.size(), r.log.find("\r\n", at) - at - head.size());
        ASSERT_FALSE(text.empty()) << c.what << r.log;
        // Every line of the log is the log's own (CRLF); the box's LF-ended text is not there.
        EXPECT_EQ(r.log.find(text + "\n"), std::string::npos) << c.what << r.log;
    }
}

// Someone who can write the folder (a downloaded installer run from a shared folder) plants what
// never ends at the names the launcher reads: the run neither hangs on them nor loses its state.
TEST_F(LauncherProcess, PipesAndDevicesPlantedAtItsNamesNeitherHangNorStopTheRun) {
    struct Case {
        const char* what;
        const char* name;
        bool pipe;  // else a link to an endless device
    };
    for (const Case c : {Case{"pipe as CUD.dat", "CUD.dat", true},
                         Case{"endless device as CUD.dat", "CUD.dat", false},
                         Case{"pipe as guest marker", "guest.dat", true}}) {
        fs::remove(game_ / "CUD.dat");
        fs::remove(game_ / "guest.dat");
        if (c.pipe)
            ASSERT_EQ(mkfifo((game_ / c.name).c_str(), 0666), 0) << c.what;
        else
            fs::create_symlink("/dev/zero", game_ / c.name);
        RunResult r = Run(InstallLauncher("Launcher.exe"), {});
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_TRUE(Has(r.log, "Launcher run mode: rmInstall")) << c.what << r.log;
        EXPECT_EQ(Lines(r.log).back(), "Launcher finished") << c.what << r.log;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game_ / "CUD.dat"))) << c.what;
        EXPECT_GT(fs::file_size(game_ / "CUD.dat"), 0u) << c.what;
    }
}

TEST_F(LauncherProcess, StartedFromAnotherFolderItKeepsItsFilesBesideItself) {
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    RunResult r = Run(InstallLauncher("Launcher"), {}, Stderr::File, elsewhere);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.logWritten);
    EXPECT_GT(fs::file_size(game_ / "CUD.dat"), 0u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(LauncherProcess, AnInstallationReachedThroughLinksIsUpdated) {
    plat::SetRegistryLocation(plat::RegRoot::LocalMachine, sandbox_ / "registry" / "machine");
    struct Case {
        const char* what;
        bool startThroughLink;  // else a guest installation started through a linked name
        const char* mode;
    };
    for (const Case c :
         {Case{"started through a linked folder", true, "Launcher run mode: rmUpdate"},
          Case{"started through a linked name", false,
               "Launcher run mode:   Portable, rmUpdate"}}) {
        fs::path launcher;
        if (c.startThroughLink) {
            // The folder is registered by its own name, as the assistant registers it.
            const fs::path link = dir_.path() / "game-link";
            fs::create_directory_symlink(game_, link);
            RegisterInstallation(game_);
            launcher = link / InstallLauncher("Launcher.exe").filename();
        } else {
            RegisterInstallation(dir_.path() / "elsewhere");
            testenv::WriteFileText(game_ / "guest.dat", "");
            // The file itself has another name; the link the user starts is "Launcher.exe", and
            // only a launcher of that name owns the guest marker beside it.
            const fs::path bin = dir_.path() / "bin";
            fs::create_directories(bin);
            launcher = bin / "Launcher.exe";
            fs::create_symlink(InstallLauncher("Launcher-1.0"), launcher);
        }
        RunResult r = Run(launcher, {});
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_TRUE(Has(r.log, c.mode)) << c.what << r.log;
    }
    plat::SetRegistryLocation(plat::RegRoot::LocalMachine, {});
}

// Runs killed at random moments leave nothing behind that the next start does not clean: no
// temporary of "CUD.dat", no fonts folder; "CUD.dat" itself is never left empty or missing.
TEST_F(LauncherProcess, KilledRunsLeaveNothingTheNextStartKeeps) {
    const fs::path temp = dir_.path() / "tmp";
    fs::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
    const fs::path launcher = InstallLauncher(
        "Launcher",
        LauncherWithConfig("", "", {{"theme_plumo/fonts/Demo.ttf", "not really a font"}}));
    // Earlier runs' logs are archived here by each start.
    fs::create_directories(game_ / "logs" / "20240101_000000.a");

    auto timedRun = [&] {
        auto started = std::chrono::steady_clock::now();
        auto process = plat::SpawnProcess(std::vector<std::string>{launcher.string()}, game_);
        EXPECT_TRUE(process && process->Wait(60000));
        return std::chrono::steady_clock::now() - started;
    };
    auto cudSize = [&] {
        std::error_code ec;
        const auto size = fs::file_size(game_ / "CUD.dat", ec);
        return ec ? 0 : size;
    };
    const auto runTime = timedRun();
    ASSERT_GT(cudSize(), 0u);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
    for (int kill = 0; kill < 30; ++kill) {
        auto process = plat::SpawnProcess(std::vector<std::string>{launcher.string()}, game_);
        ASSERT_TRUE(process);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        process->Kill();
        ASSERT_TRUE(process->Wait(10000));
        EXPECT_GT(cudSize(), 0u) << "after kill " << kill;
    }
    timedRun();
    unsetenv("TMPDIR");

    for (const std::string& name : Names(temp))
        EXPECT_FALSE(name.starts_with("FNT")) << name;
    // Beside the launcher: its state, the log of the last run and the archive; nothing else.
    std::vector<std::string> left = Names(game_);
    std::vector<std::string> logs;
    std::copy_if(left.begin(), left.end(), std::back_inserter(logs),
                 [](const std::string& name) { return name.ends_with(".log"); });
    EXPECT_EQ(logs.size(), 1u);
    std::erase_if(left, [](const std::string& name) { return name.ends_with(".log"); });
    EXPECT_EQ(left, (std::vector<std::string>{"CUD.dat", "Launcher", "logs"}));
}
