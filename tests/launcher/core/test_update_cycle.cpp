// The update cycle: how failed requests count against a server, what the progress display shows
// for given byte counts, and whole launcher runs that update a folder from a published build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/client/client_start.h"
#include "launcher/core/install_folder_lock.h"
#include "launcher/core/update_attempts.h"
#include "launcher/core/update_progress.h"
#include "tests/support/elf_writer.h"
#include "tests/support/raw_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::GameFiles;
using testenv::LauncherRun;
using testenv::Logged;
using testenv::UpdateCycleProcess;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

struct AttemptCase {
    const char* name;
    int counter;
    uint32_t status;
    uint32_t systemError;
    int expected;
    bool ranOut;
};

TEST(UpdateAttempts, FailuresCountAndMaintenanceOrTimeoutEndsTheServer) {
    const AttemptCase cases[] = {
        {"first plain failure", 0, 404, 0, 1, false},
        {"fifth plain failure", 4, 500, 0, 5, false},
        {"sixth plain failure runs out", 5, 0, 12029, 6, true},
        {"503 on the first try", 0, 503, 0, 6, true},
        {"time-out on the first try", 1, 0, 12002, 6, true},
        {"503 after a failover reset", 1, 503, 12002, 6, true},
        {"counter at its top does not wrap", std::numeric_limits<int>::max(), 404, 0,
         std::numeric_limits<int>::max(), true},
    };
    for (const AttemptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int counted = CountAttempt(c.counter, c.status, c.systemError);
        EXPECT_EQ(counted, c.expected);
        EXPECT_EQ(AttemptsRanOut(counted), c.ranOut);
    }
}

TEST(UpdateAttempts, FirstServerGetsSixTriesAndAFailoverServerFive) {
    // The first server starts at 0, a server chosen by failover at 1; a retry is made while the
    // counter has not run out.
    for (const auto& [start, tries] : {std::pair{0, 6}, std::pair{1, 5}}) {
        int counter = start;
        int made = 1;  // the first request
        for (counter = CountAttempt(counter, 500, 0); !AttemptsRanOut(counter);
             counter = CountAttempt(counter, 500, 0))
            ++made;
        EXPECT_EQ(made, tries) << "starting at " << start;
    }
}

struct ProgressCase {
    const char* name;
    UpdateCounters counters;
    bool download;
    double percent;
    double doneKb;
    double totalKb;
};

TEST(UpdateProgress, ViewPercentAndKilobytes) {
    const ProgressCase cases[] = {
        {"nothing to do", {0, 0, 0, 0, false}, false, 100, 0, 0},
        {"a quarter downloaded", {4096, 1024, 0, 0, false}, true, 25, 1, 4},
        {"no total takes the done bytes", {0, 2048, 0, 0, false}, false, 100, 2, 2},
        {"downloaded, unpacking half", {4096, 4096, 8192, 4096, false}, false, 50, 4, 4},
        {"unpack sizes below one kilobyte",
         {10, 10, 1000, 500, false},
         false,
         100,
         10 / 1024.0,
         10 / 1024.0},
        {"unpack percent in whole numbers", {1024, 1024, 3 * 1024, 1024, false}, false, 33, 1, 1},
        {"new launcher keeps the download view", {1024, 1024, 0, 0, true}, true, 100, 1, 1},
        {"saturated sizes do not divide by zero",
         {kMax, kMax, kMax, kMax, false},
         false,
         100,
         kMax / 1024.0,
         kMax / 1024.0},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateProgressView view = ComputeUpdateProgress(c.counters);
        EXPECT_EQ(view.download, c.download);
        EXPECT_DOUBLE_EQ(view.percent, c.percent);
        EXPECT_DOUBLE_EQ(view.doneKb, c.doneKb);
        EXPECT_DOUBLE_EQ(view.totalKb, c.totalKb);
    }
}

TEST(UpdateProgress, SizesSaturateAndTheBarStaysInRange) {
    const struct {
        uint64_t a, b, sum;
    } sums[] = {
        {1, 2, 3}, {kMax - 1, 1, kMax}, {kMax, 1, kMax}, {kMax / 2 + 1, kMax / 2 + 1, kMax}};
    for (const auto& s : sums)
        EXPECT_EQ(SaturatingAdd(s.a, s.b), s.sum) << s.a << " + " << s.b;
    const struct {
        double percent;
        int bar;
    } bars[] = {{-3, 0}, {0, 0}, {42.9, 42}, {100, 100}, {250, 100}};
    for (const auto& b : bars)
        EXPECT_EQ(ClampedPercent(b.percent), b.bar) << b.percent;
}

TEST_F(UpdateCycleProcess, FreshFolderIsInstalledAndDamageIsRepaired) {
    InstallLauncher({server_->Url("/")});
    const auto published = GameFiles(source_);
    struct Step {
        const char* what;
        std::function<void()> before;
        bool downloads;
    } steps[] = {
        {"fresh folder", [] {}, true},
        {"changed bytes", [&] { testenv::WriteFileText(game_ / "data" / "big.pak", "broken"); },
         true},
        {"missing file", [&] { fs::remove(game_ / "data" / "levels" / "one.map"); }, true},
        {"intact installation", [] {}, false},
    };
    for (const Step& step : steps) {
        step.before();
        const LauncherRun run = Run();
        EXPECT_EQ(run.exitCode, 0) << step.what;
        EXPECT_EQ(GameFiles(game_), published) << step.what << "\n" << run.log;
        EXPECT_TRUE(Logged(run, "Save update.xml")) << step.what << "\n" << run.log;
        // A package comes whole, or only its damaged entries by range.
        const bool fetched = run.log.find("filePartReceived: file: ") != std::string::npos ||
                             run.log.find("Ranged fetch of ") != std::string::npos;
        EXPECT_EQ(fetched, step.downloads) << step.what << "\n" << run.log;
        EXPECT_FALSE(fs::exists(game_ / "tmp")) << step.what;
    }
}

TEST_F(UpdateCycleProcess, ADeadServerGivesWayToTheNextOne) {
    // Nothing listens on port 9 of this address: every request there fails at once.
    InstallLauncher({"http://127.0.0.1:9/", server_->Url("/")});
    const LauncherRun run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Logged(run, "attempts run out")) << run.log;
    EXPECT_TRUE(Logged(run, "Save update.xml")) << run.log;
    EXPECT_EQ(GameFiles(game_), GameFiles(source_));
}

// Without a window the run's outcome is the exit code with a one-line reason; a windowed run
// keeps exit code 0 whatever happened.
TEST_F(UpdateCycleProcess, HeadlessRunsEndWithAnExitCodeScriptsCanUse) {
    // The published build holds no client, so even a complete update ends in a failed start.
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::vector<std::string> args;
        bool serverAlive;
        int exitCode;
        bool progressPrinted;
        bool reasonPrinted;
    } cases[] = {
        {"asked for, client missing", ":97", {"--headless"}, true, 1, true, true},
        {"no display, server dead", std::nullopt, {}, false, 1, false, true},
        {"windowed, server dead", ":97", {}, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_);
        fs::create_directories(game_);
        testenv::WriteFileText(game_ / "guest.dat", "");
        InstallLauncher({c.serverAlive ? server_->Url("/") : "http://127.0.0.1:9/"});
        testenv::ScopedEnvironment display("DISPLAY", c.display);
        testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
        const LauncherRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err << run.log;
        EXPECT_EQ(run.out.find("download  ") != std::string::npos, c.progressPrinted) << run.out;
        if (c.reasonPrinted) {
            // One line that says why.
            ASSERT_FALSE(run.err.empty());
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
        if (c.serverAlive) {
            EXPECT_EQ(GameFiles(game_), GameFiles(source_));
        }
    }
}

// A build whose client is the sample client (launch/Process of the embedded configuration).
class UpdateCycleWithClient : public UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        AddSampleClient();
        Publish("1.0.1");
    }
};

// The published client keeps its execute bit through the package, so a headless update that
// installs it also starts it and ends with 0.
TEST_F(UpdateCycleWithClient, HeadlessRunStartsTheInstalledClient) {
    InstallLauncher({server_->Url("/")});
    testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    const LauncherRun run = Run({"--headless"});
    // The client outlives the launcher that started it.
    EndClientProcesses(game_ / "demo_client");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.log;
    EXPECT_NE(run.out.find("sample client running:"), std::string::npos) << run.out;
    EXPECT_EQ(GameFiles(game_), GameFiles(source_));
    EXPECT_EQ(fs::status(game_ / "demo_client").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(game_ / "readme.txt").permissions(), fs::perms(0644));
}

// A client whose library is on no system: the update installs it, the start is refused with the
// library's name and the run fails; the next run says so at its start too and refuses again.
TEST_F(UpdateCycleProcess, AClientWhoseLibraryIsMissingIsNotStarted) {
    testenv::ElfLayout client;
    client.type = 2;
    client.needed = {"libdemoquest-physics.so.7"};
    client.runpath = "$ORIGIN/lib";
    testenv::WriteElf(source_ / "demo_client", client);
    fs::permissions(source_ / "demo_client", fs::perms(0755));
    Publish("1.0.1");
    ASSERT_FALSE(HasFatalFailure());
    InstallLauncher({server_->Url("/")});
    testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);

    const std::string problem =
        "Demo Quest cannot start on this system: the library libdemoquest-physics.so.7 is missing";
    LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
    EXPECT_EQ(GameFiles(game_), GameFiles(source_));
    EXPECT_EQ(run.err, problem + "\n") << run.log;
    EXPECT_TRUE(
        Logged(run, "Checking the client's libraries... missing: libdemoquest-physics.so.7"))
        << run.log;
    EXPECT_NE(run.log.find("MessageBox: " + problem), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("RunClient()"), std::string::npos) << run.log;

    run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
    EXPECT_EQ(run.err, problem + "\n" + problem + "\n") << run.log;
}

// A server's maintenance answer is its own text; a hostile one must not drive the terminal that
// shows the reason of a failed headless run.
TEST_F(UpdateCycleProcess, AServersWordsReachTheTerminalWithoutControlCharacters) {
    // A maintenance page, whose title and lines reach the failure line.
    const std::string body =
        "<div id=\"en\"><p class=\"title\">Down\x1b]0;owned\x07 for</p><p class=\"line1\">"
        "\x1b[2J\x1b[1A now\r\nback\b\xC2\x9B"
        "31m soon</p></div>";
    testenv::RawServer maintenance([&body](testenv::RawConnection& c) {
        if (!c.ReadHead().empty())
            c.Send(
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    });
    ASSERT_TRUE(maintenance.Started());
    InstallLauncher({maintenance.Url("/")});
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    ASSERT_FALSE(run.err.empty()) << run.log;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    for (const char* word : {"Down", "owned", "for", "now", "back", "soon"})
        EXPECT_NE(run.err.find(word), std::string::npos) << word << " in " << run.err;
    for (size_t i = 0; i + 1 < run.err.size(); ++i) {
        const auto c = static_cast<unsigned char>(run.err[i]);
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << int(c) << " at " << i;
        if (c == 0xC2) {
            EXPECT_NE(static_cast<unsigned char>(run.err[i + 1]) & 0xE0, 0x80) << "C1 at " << i;
        }
    }
}

// A link planted at a game file's name is never written through: the run fails, says which file
// and why, and the file the link points to stays as it was.
TEST_F(UpdateCycleProcess, ALinkAtAGameFileIsNotFollowedAndTheReasonNamesTheFile) {
    InstallLauncher({server_->Url("/")});
    const fs::path outside = dir_ / "outside.txt";
    testenv::WriteFileText(outside, "keep me");
    fs::create_directories(game_ / "data");
    fs::create_symlink(outside, game_ / "data" / "big.pak");
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_EQ(testenv::ReadFileText(outside), "keep me");
    EXPECT_TRUE(fs::is_symlink(game_ / "data" / "big.pak"));
    EXPECT_NE(run.err.find("Cannot create file: big.pak"), std::string::npos) << run.err;
    EXPECT_NE(run.log.find("Unpacker error: unpacker: file can't be create : data"),
              std::string::npos)
        << run.log;
}

// A package that never arrives as the manifest says is fetched again after the others, a bounded
// number of times: the rest of the game is installed, and the run fails naming the package, with
// update.xml unsaved. A server that ignores ranges and sends more than the file has its tries
// counted too (arriving bytes give tries back only when they bring the file nearer its end), so
// that run ends as well.
TEST_F(UpdateCycleProcess, APackageThatNeverArrivesRightEndsTheRunAfterTheOthers) {
    fs::path package;
    for (const auto& entry : fs::directory_iterator(dir_ / "www" / "demoquest"))
        if (entry.path().filename().string().rfind("data-", 0) == 0)
            package = entry.path();
    ASSERT_FALSE(package.empty());
    const std::string published = testenv::ReadFileText(package);
    std::string changed = published;
    changed[changed.size() / 2] ^= 0x55;
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> faults;
        bool checksumFailure;
    } cases[] = {
        {"bytes changed", changed, {}, true},
        {"longer than announced, ranges ignored",
         published + std::string(4096, 'x'),
         {"data-,0,norange=1"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game_);
        fs::create_directories(game_);
        testenv::WriteFileText(game_ / "guest.dat", "");
        testenv::WriteFileText(package, c.bytes);
        testenv::TestServer server(dir_ / "www", nullptr, c.faults);
        ASSERT_TRUE(server.Started());
        InstallLauncher({server.Url("/")});
        const LauncherRun run = Run({"--headless"}, 60000);
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_FALSE(fs::exists(game_ / "data" / "big.pak"));
        EXPECT_FALSE(fs::exists(game_ / "update.xml"));
        if (!c.checksumFailure)
            continue;
        EXPECT_NE(run.err.find("CRC check failed"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(package.filename().string()), std::string::npos) << run.err;
        size_t wrong = 0;
        for (size_t at = run.log.find("crc or size is not correct"); at != std::string::npos;
             at = run.log.find("crc or size is not correct", at + 1))
            ++wrong;
        EXPECT_EQ(wrong, size_t(kAttemptsRunOut));
        EXPECT_TRUE(fs::exists(game_ / "readme.txt")) << "the other package was not installed";
    }
}

// A name in the way that no run may remove (a folder that kept a file of the player's where the
// game now has a file) ends the run naming it and saying what to do.
TEST_F(UpdateCycleProcess, ANameInTheWayIsNamedWithWhatToDo) {
    InstallLauncher({server_->Url("/")});
    fs::create_directories(game_ / "readme.txt");
    testenv::WriteFileText(game_ / "readme.txt" / "NOTES", "the player's own notes");
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.err.find("readme.txt"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("move it out of the installation folder and start the launcher again"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testenv::ReadFileText(game_ / "readme.txt" / "NOTES"), "the player's own notes");
}

// A build that announces a new launcher: the installed one with one resource more (so its size
// and launcher checksum differ), built as this launcher's version so that it is current once in
// place.
class SelfReplacementRun : public UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        InstallLauncher({server_->Url("/")});
        // The distributor's codes, one of them with characters a query must escape.
        const auto filled = testenv::RunBuiltTool(
            "resource-tool", {"fill", (game_ / "Launcher.exe").string(), "AFFILIATE_ID", "a b&c"});
        ASSERT_EQ(filled.exitCode, 0) << filled.output;
        oldLauncher_ = testenv::ReadFileText(game_ / "Launcher.exe");
        newLauncher_ = dir_ / "new" / "Launcher.exe";
        fs::create_directories(newLauncher_.parent_path());
        fs::copy_file(game_ / "Launcher.exe", newLauncher_);
        testenv::WriteFileText(dir_ / "mark", "the new build");
        const auto marked = testenv::RunBuiltTool(
            "resource-tool",
            {"replace", newLauncher_.string(), "TESTMARK", "1", (dir_ / "mark").string()});
        ASSERT_EQ(marked.exitCode, 0) << marked.output;
        const auto published = testenv::RunBuiltTool(
            "publisher",
            {"--client-version", "1.0.1", "--launcher", newLauncher_.string(), "--launcher-version",
             BUILT_LAUNCHER_VERSION, "--launcher-url", "bin/Launcher.exe", source_.string(),
             (dir_ / "www" / "demoquest").string()});
        ASSERT_EQ(published.exitCode, 0) << published.output;
        fs::create_directories(dir_ / "www" / "demoquest" / "bin");
        served_ = dir_ / "www" / "demoquest" / "bin" / "Launcher.exe";
        fs::copy_file(newLauncher_, served_);
    }

    // The launchers a replacement starts outlive the first one: waits until `runs` of them ended
    // their message loop.
    std::string WaitForRuns(size_t runs) {
        std::string logs;
        for (int waited = 0; waited < 600; ++waited) {
            logs = ReadLogs();
            size_t ended = 0;
            for (size_t at = logs.find("Msg cycle - finish"); at != std::string::npos;
                 at = logs.find("Msg cycle - finish", at + 1))
                ++ended;
            if (ended >= runs)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The last one writes its log before it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return logs;
    }

    std::string oldLauncher_;
    fs::path newLauncher_;
    fs::path served_;
};

// The old launcher fetches the new one with the distributor's codes and restarts into it, the
// temporary copy writes itself over Launcher.exe, and the new launcher removes the copy and
// installs the game. It starts as a temporary copy killed before it copied leaves the folder.
TEST_F(SelfReplacementRun, AnAnnouncedLauncherReplacesTheInstalledOneWhichThenInstallsTheGame) {
    testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    fs::copy_file(newLauncher_, game_ / "Launcher.tmp.exe");
    const LauncherRun first = Run({"--headless"});
    EXPECT_EQ(first.exitCode, 0) << first.err << first.log;
    EXPECT_TRUE(Logged(first, "Create process Launcher.tmp.exe from Launcher.exe")) << first.log;
    const std::string logs = WaitForRuns(3);
    EXPECT_NE(logs.find("Runned temp copy of launcher"), std::string::npos) << logs;
    EXPECT_NE(logs.find("Create process Launcher.exe from Launcher.tmp.exe"), std::string::npos)
        << logs;
    EXPECT_NE(logs.find("delete Launcher.tmp.exe"), std::string::npos) << logs;
    EXPECT_EQ(testenv::ReadFileText(game_ / "Launcher.exe"), testenv::ReadFileText(newLauncher_));
    EXPECT_EQ(fs::status(game_ / "Launcher.exe").permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "Launcher.tmp.exe")));
    EXPECT_EQ(GameFiles(game_), GameFiles(source_)) << logs;
    EXPECT_TRUE(fs::exists(game_ / "update.xml"));
    // From the announced address, with the distributor's code escaped.
    const std::string requests = server_->RequestLog();
    const size_t request = requests.find("GET /demoquest/bin/Launcher.exe?");
    ASSERT_NE(request, std::string::npos) << requests;
    EXPECT_NE(requests.substr(request, requests.find('\n', request) - request)
                  .find("&CAMPAIGNID=a%20b%26c "),
              std::string::npos)
        << requests;
}

// A server that announces another version than the launcher it delivers would have every start
// replace the launcher again: the replaced launcher that still finds a newer one announced stops.
TEST_F(SelfReplacementRun, AReplacedLauncherThatIsStillNotCurrentStopsInsteadOfLooping) {
    const auto published = testenv::RunBuiltTool(
        "publisher", {"--client-version", "1.0.1", "--launcher", newLauncher_.string(),
                      "--launcher-version", "9.9.9", "--launcher-url", "bin/Launcher.exe",
                      source_.string(), (dir_ / "www" / "demoquest").string()});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    Run({"--headless"});
    const std::string logs = WaitForRuns(3);
    EXPECT_NE(logs.find("The launcher the server delivers is not the one it announces"),
              std::string::npos)
        << logs;
    EXPECT_EQ(logs.find("Runned temp copy of launcher"), logs.rfind("Runned temp copy of launcher"))
        << logs;
    EXPECT_NE(testenv::ReadFileText(dir_ / "stderr.txt").find("newer launcher (version 9.9.9)"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "Launcher.tmp.exe")));
    EXPECT_FALSE(fs::exists(game_ / "update.xml"));
}

// A server that announces another version of the very launcher installed: nothing is written or
// restarted, since root's run would replace the launcher with itself at every start.
TEST_F(SelfReplacementRun, TheInstalledLauncherAnnouncedAsAnotherVersionIsNotReplacedByItself) {
    const auto published = testenv::RunBuiltTool(
        "publisher", {"--client-version", "1.0.1", "--launcher", (game_ / "Launcher.exe").string(),
                      "--launcher-version", "9.9.9", "--launcher-url", "bin/Launcher.exe",
                      source_.string(), (dir_ / "www" / "demoquest").string()});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    fs::copy_file(game_ / "Launcher.exe", served_, fs::copy_options::overwrite_existing);
    const fs::file_time_type before = fs::last_write_time(game_ / "Launcher.exe");
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
    const std::string logs = WaitForRuns(1);
    EXPECT_NE(logs.find("The launcher the server delivers is this one"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Runned temp copy of launcher"), std::string::npos) << logs;
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "Launcher.tmp.exe")));
    EXPECT_EQ(fs::last_write_time(game_ / "Launcher.exe"), before);
}

// A launcher this user may not replace (another user's, or one with another name) is left to the
// administrator's update, and the run says so before it downloads anything.
TEST_F(SelfReplacementRun, ALauncherThisUserMayNotReplaceIsLeftToItsOwner) {
    fs::create_hard_link(game_ / "Launcher.exe", dir_ / "kept");
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.err.find("the administrator's update replaces it"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(server_->RequestLog().find("Launcher.exe"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "Launcher.tmp.exe")));
    EXPECT_EQ(testenv::ReadFileText(game_ / "Launcher.exe"), oldLauncher_);
}

// A download that is not the announced launcher is never written beside it: the run fails with
// the checksum text and installs nothing.
TEST_F(SelfReplacementRun, ALauncherWithAnotherChecksumWritesNothing) {
    std::string bytes = testenv::ReadFileText(served_);
    bytes[bytes.size() / 2] ^= 0x5A;  // same size, other checksum
    testenv::WriteFileText(served_, bytes);
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.err.find("CRC check failed"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "Launcher.tmp.exe")));
    EXPECT_EQ(testenv::ReadFileText(game_ / "Launcher.exe"), oldLauncher_);
    EXPECT_FALSE(fs::exists(game_ / "update.xml"));
    EXPECT_FALSE(fs::exists(game_ / "readme.txt"));
}

// A copy left by a replacement that did not finish goes at the next regular start.
TEST_F(UpdateCycleProcess, AStaleTemporaryLauncherIsDeletedByARegularStart) {
    InstallLauncher({server_->Url("/")});
    testenv::WriteFileText(game_ / "Launcher.tmp.exe", "left from an earlier replacement");
    const LauncherRun run = Run({"--headless"});
    EXPECT_TRUE(Logged(run, "delete Launcher.tmp.exe")) << run.log;
    EXPECT_FALSE(fs::exists(game_ / "Launcher.tmp.exe"));
    EXPECT_EQ(GameFiles(game_), GameFiles(source_));
}

// A hidden run that the client starts ends once the installation is up to date: it starts no client
// and keeps no lock.
TEST_F(UpdateCycleProcess, ARunStartedByTheClientEndsWhenTheUpdateIsDone) {
    InstallLauncher({server_->Url("/")});
    for (const char* by : {"/runByClient", "/runByClientCritical"}) {
        SCOPED_TRACE(by);
        const LauncherRun run = Run({by, "--headless"}, 30000);
        EXPECT_EQ(run.exitCode, 0) << run.log;
        EXPECT_TRUE(Logged(run, "Run by client: the update is done, exit")) << run.log;
        EXPECT_EQ(GameFiles(game_), GameFiles(source_));
    }
}

// While the game runs its files are never replaced: the run shows the game, ends, and says why;
// once it is closed the next run updates. The start carries the distributor's codes.
TEST_F(UpdateCycleWithClient, ARunningClientKeepsItsFilesAndTheStartCarriesTheDistributorsCodes) {
    InstallLauncher({server_->Url("/")});
    for (const auto& [slot, value] :
         {std::pair{"AFFILIATE_ID", "aff1"}, std::pair{"REFERRER_ID", "ref2"},
          std::pair{"PROMOCODE", "PROMO3"}}) {
        const auto filled = testenv::RunBuiltTool(
            "resource-tool", {"fill", (game_ / "Launcher.exe").string(), slot, value});
        ASSERT_EQ(filled.exitCode, 0) << filled.output;
    }
    testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    const LauncherRun first = Run({"--headless"});
    EndClientProcesses(game_ / "demo_client");
    ASSERT_EQ(first.exitCode, 0) << first.err << first.log;
    EXPECT_NE(first.out.find("-affiliateid aff1 -referrerid ref2 -promocode PROMO3"),
              std::string::npos)
        << first.out;

    auto running = plat::SpawnProcess(
        {(game_ / "demo_client").string(), "--hidden", "--exit-after", "60"}, game_);
    ASSERT_TRUE(running.has_value());
    testenv::WriteFileText(game_ / "readme.txt", "damaged");
    const LauncherRun blocked = Run({"--headless"});
    EndClientProcesses(game_ / "demo_client");
    EXPECT_EQ(blocked.exitCode, 1) << blocked.log;
    EXPECT_NE(blocked.err.find("The game is running"), std::string::npos) << blocked.err;
    EXPECT_EQ(testenv::ReadFileText(game_ / "readme.txt"), "damaged");
}

// A second launcher on a folder that another one is updating refuses instead of sharing its part
// files and its clean-up.
TEST_F(UpdateCycleProcess, ASecondLauncherOnTheSameFolderRefuses) {
    InstallLauncher({server_->Url("/")});
    plat::FolderLock first = TakeInstallFolderLock(game_.string());
    ASSERT_TRUE(first.IsTaken()) << first.Problem();
    const LauncherRun refused = Run({"--headless"});
    EXPECT_EQ(refused.exitCode, 1) << refused.log;
    EXPECT_NE(refused.err.find("Another launcher is updating this folder"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(GameFiles(game_).empty());
    EXPECT_FALSE(fs::exists(game_ / "tmp"));
    first.Release();
    Run({"--headless"});
    EXPECT_EQ(GameFiles(game_), GameFiles(source_));
}

}  // namespace
