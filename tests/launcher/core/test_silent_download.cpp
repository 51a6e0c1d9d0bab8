// Launchers of one installation side by side, and an update that downloads behind the running game:
// whole launcher processes, the sample client and the test server.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/client/client_start.h"
#include "launcher/core/private_messages.h"
#include "platform/process/process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"
#include "window_system/window.h"

namespace fs = std::filesystem;

namespace {

using testenv::GameFiles;
using testenv::TestServer;

constexpr const char* kPackagePaths = "/demoquest/data-";

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The game's files without the launcher's part files and markers.
std::map<std::string, std::string> InstalledFiles(const fs::path& folder) {
    auto files = GameFiles(folder);
    std::erase_if(files, [](const auto& file) {
        return file.first.starts_with("tmp/") || file.first == "silent.dat" ||
               file.first.starts_with("logs/");
    });
    return files;
}

// Every launcher log of a folder (the newest and the archived ones), one after another.
std::string AllLogs(const fs::path& folder) {
    std::string logs;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.path().extension() == ".log")
            logs += testenv::ReadFileText(entry.path());
    return logs;
}

bool HasLine(const std::string& logs, const std::string& line) {
    return logs.find("\r\n" + line + "\r\n") != std::string::npos ||
           logs.starts_with(line + "\r\n");
}

// A launcher started beside others: its own output files, its exit code once it ended.
struct SideLauncher {
    std::optional<plat::ProcessHandle> process;
    fs::path out;
    fs::path err;

    std::string Out() const { return testenv::ReadFileText(out); }
    std::string Err() const { return testenv::ReadFileText(err); }
};

// The window of the launcher `pid` is listed: it has decided and runs.
bool LauncherWindowListed(int pid) {
    for (const plat::WindowInfo& window : plat::EnumWindows())
        if (static_cast<int>(window.processId) == pid &&
            window.className == kLauncherDialogClassName)
            return true;
    return false;
}

class SilentDownload : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        AddSampleClient();
        Publish("1.0.1");
    }

    void TearDown() override {
        for (SideLauncher& launcher : launchers_)
            if (launcher.process && !launcher.process->Wait(0)) {
                launcher.process->Kill();
                launcher.process->Wait(5000);
            }
        EndClient();
        UpdateCycleProcess::TearDown();
    }

    // A server of the same folder that answers as `rules` say, and the launcher filled with it.
    void Serve(const std::vector<std::string>& rules) {
        server_.reset();
        server_ = std::make_unique<TestServer>(dir_ / "www", nullptr, rules);
        ASSERT_TRUE(server_->Started());
        fs::remove(game_ / "CUD.dat");
        InstallLauncher({server_->Url("/")});
    }

    // Installs the published build and ends the client that the run started.
    void InstallCleanly() {
        InstallLauncher({server_->Url("/")});
        const testenv::LauncherRun run = Run({"--headless"});
        EndClient();
        ASSERT_EQ(run.exitCode, 0) << run.err << run.log;
        ASSERT_EQ(InstalledFiles(game_), GameFiles(source_));
    }

    // A second build whose large file is `bigSize` bytes.
    void PublishSecondBuild(size_t bigSize) {
        testenv::WriteFileText(source_ / "readme.txt", "Demo Quest 2\n");
        testenv::WriteFileText(source_ / "data" / "big.pak", testenv::RandomBytes(bigSize, 7));
        Publish("1.0.2");
    }

    void StartClient() {
        client_ = plat::SpawnProcess(
            {(game_ / "demo_client").string(), "--hidden", "--exit-after", "120"}, game_);
        ASSERT_TRUE(client_.has_value());
        ASSERT_TRUE(WaitFor([] { return !plat::EnumWindows().empty(); }, 10000));
    }

    void EndClient() {
        if (client_) {
            client_->Kill();
            client_->Wait(5000);
            client_.reset();
        }
        // A client that a launcher run started.
        EndClientProcesses(game_ / "demo_client");
    }

    // Starts the launcher of `folder` with `args`; its output goes to files of its own.
    SideLauncher& StartBeside(const std::vector<std::string>& args, const fs::path& folder = {}) {
        const fs::path where = folder.empty() ? game_ : folder;
        SideLauncher launcher;
        const std::string tag = std::to_string(launchers_.size());
        launcher.out = dir_ / ("out" + tag + ".txt");
        launcher.err = dir_ / ("err" + tag + ".txt");
        std::vector<std::string> argv{"/bin/sh", "-c",
                                      "exec \"$0\" \"$@\" >\"" + launcher.out.string() + "\" 2>\"" +
                                          launcher.err.string() + "\"",
                                      (where / "Launcher.exe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        launcher.process = plat::SpawnProcess(argv, where);
        EXPECT_TRUE(launcher.process.has_value());
        launchers_.push_back(std::move(launcher));
        return launchers_.back();
    }

    // Waits for the end of a launcher started beside others; its exit code (-1: still running).
    int EndOf(SideLauncher& launcher, int ms = 60000) {
        if (!launcher.process || !launcher.process->Wait(ms))
            return -1;
        return launcher.process->ExitCode().value_or(-1);
    }

    std::optional<plat::ProcessHandle> client_;
    // A deque: the launchers handed out stay where they are while more are started.
    std::deque<SideLauncher> launchers_;
    // No desktop session bus unless a test starts one: the icon then has nowhere to go.
    testenv::ScopedEnvironment noBus_{"DBUS_SESSION_BUS_ADDRESS",
                                      std::string("unix:path=/nonexistent/bus")};
    testenv::ScopedEnvironment noWayland_{"WAYLAND_DISPLAY", std::nullopt};
};

// A launcher that works in the foreground makes the next one of its installation end at once,
// whichever run mode the later one was started for; a launcher of another installation is never
// asked and runs.
TEST_F(SilentDownload, AForegroundLauncherMakesTheNextOneEndAndOtherInstallationsDoNotCount) {
    // The first manifest request waits long: the first launcher stays at work meanwhile.
    Serve({"update.rxml,1,delay=30000"});
    SideLauncher& first = StartBeside({"--headless"});
    ASSERT_TRUE(WaitFor([&] { return LauncherWindowListed(first.process->Pid()); }, 20000));

    SideLauncher& second = StartBeside({"--headless"});
    EXPECT_EQ(EndOf(second), 1);
    EXPECT_NE(second.Err().find("Another launcher of this installation is running"),
              std::string::npos)
        << second.Err();
    const std::string logs = AllLogs(game_);
    EXPECT_TRUE(HasLine(logs, "SilentDownloadMode == sdmExit")) << logs;
    EXPECT_TRUE(HasLine(logs, "run(): SilentDownloadMode == sdmExit")) << logs;

    // The same program in another folder is another installation.
    const fs::path other = dir_ / "other game";
    fs::create_directories(other);
    fs::copy_file(game_ / "Launcher.exe", other / "Launcher.exe");
    testenv::WriteFileText(other / "guest.dat", "");
    SideLauncher& elsewhere = StartBeside({"--headless"}, other);
    EXPECT_EQ(EndOf(elsewhere), 0) << elsewhere.Err();
    EXPECT_TRUE(HasLine(AllLogs(other), "SilentDownloadMode == sdmFull")) << AllLogs(other);
    EXPECT_EQ(InstalledFiles(other), GameFiles(source_));
    EndClientProcesses(other / "demo_client");

    EXPECT_EQ(EndOf(first, 0), -1) << "the first launcher still works";
}

// The client starts the launcher to update behind it: the update downloads while the game runs,
// nothing of the installation changes until the game has closed, a launcher the player starts
// meanwhile brings the game back and ends, and once the game has closed the files are applied and
// the run ends.
TEST_F(SilentDownload, AnUpdateBehindTheRunningGameIsAppliedOnceItHasClosed) {
    InstallCleanly();
    const auto before = InstalledFiles(game_);
    PublishSecondBuild(600000);
    Serve({std::string(kPackagePaths) + ",0,rate=400000"});
    StartClient();

    SideLauncher& silent = StartBeside({"/runByClient", "--headless"});
    // The download ends (the marker says so) while the game still runs.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(game_ / "silent.dat"); }, 30000)) << AllLogs(game_);
    EXPECT_EQ(InstalledFiles(game_), before);
    EXPECT_TRUE(HasLine(AllLogs(game_), "SetSilentDownload(true);")) << AllLogs(game_);
    EXPECT_NE(AllLogs(game_).find("\r\nNo tray icon: "), std::string::npos) << AllLogs(game_);

    SideLauncher& player = StartBeside({"--headless"});
    EXPECT_EQ(EndOf(player), 0) << player.Err();
    EXPECT_TRUE(HasLine(AllLogs(game_), "SilentDownloadMode == sdmRun")) << AllLogs(game_);
    EXPECT_NE(player.Out().find("The game is running"), std::string::npos) << player.Out();
    EXPECT_EQ(InstalledFiles(game_), before) << "the game still runs";
    EXPECT_EQ(EndOf(silent, 1500), -1) << "the silent launcher waits for the game";

    EndClient();
    EXPECT_EQ(EndOf(silent), 0) << silent.Err() << AllLogs(game_);
    EXPECT_EQ(InstalledFiles(game_), GameFiles(source_));
    EXPECT_FALSE(fs::exists(game_ / "silent.dat"));
    EXPECT_FALSE(fs::exists(game_ / "tmp"));
}

// A launcher killed in the middle of a silent download leaves its part file; the next start, once
// the game has closed, asks only for the rest and installs the update.
TEST_F(SilentDownload, AKilledSilentDownloadResumesAtTheNextStart) {
    InstallCleanly();
    const auto before = InstalledFiles(game_);
    PublishSecondBuild(3000000);
    Serve({std::string(kPackagePaths) + ",1,rate=300000"});
    StartClient();

    SideLauncher& silent = StartBeside({"/runByClient", "--headless"});
    uint64_t held = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(game_ / "tmp", ec))
                held = std::max<uint64_t>(held, entry.file_size(ec));
            return held > 200000;
        },
        30000))
        << AllLogs(game_);
    silent.process->Kill();
    silent.process->Wait(5000);
    EXPECT_EQ(InstalledFiles(game_), before);

    EndClient();
    const testenv::LauncherRun next = Run({"--headless"});
    EndClient();
    EXPECT_EQ(next.exitCode, 0) << next.err << next.log;
    EXPECT_EQ(InstalledFiles(game_), GameFiles(source_));
    // The package was asked for again from where the killed run stopped.
    const std::string requests = server_->RequestLog();
    bool resumed = false;
    const std::regex range(std::string(kPackagePaths) + "[^ ]* range=bytes=([0-9]+)-");
    for (std::sregex_iterator at(requests.begin(), requests.end(), range), end; at != end; ++at)
        resumed = resumed || std::stoull((*at)[1].str()) > 100000;
    EXPECT_TRUE(resumed) << requests;
}

// A private session bus with a panel and a notification service (tray-host) beside the test.
class DesktopBus {
public:
    explicit DesktopBus(const fs::path& folder, const std::string& balloonAnswer = "none")
        : folder_(folder) {
        const fs::path socket = folder / "bus";
        address_ = "unix:path=" + socket.string();
        bus_ = plat::SpawnProcess({"/bin/sh", "-c",
                                   "exec dbus-daemon --session --nofork --address=\"$0\" "
                                   ">/dev/null 2>&1",
                                   address_});
        ready_ = bus_ && WaitFor([&] { return fs::exists(socket); }, 10000);
        environment_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
        if (!ready_)
            return;
        host_ =
            plat::SpawnProcess({"/bin/sh", "-c", "exec \"$0\" --balloon-answer \"$2\" >\"$1\" 2>&1",
                                testenv::BuiltProgram("tray-host").string(),
                                (folder / "host.txt").string(), balloonAnswer});
        ready_ = host_ && WaitFor([&] { return HostSaid("ready"); }, 10000);
    }
    ~DesktopBus() {
        for (auto* process : {&host_, &bus_})
            if (*process) {
                (*process)->Kill();
                (*process)->Wait(5000);
            }
    }
    bool Ready() const { return ready_; }
    std::string HostLines() const {
        std::error_code ec;
        return fs::exists(folder_ / "host.txt", ec) ? testenv::ReadFileText(folder_ / "host.txt")
                                                    : std::string();
    }
    bool HostSaid(const std::string& start) const {
        return ("\n" + HostLines()).find("\n" + start) != std::string::npos;
    }
    // The bus name an icon registered under (empty when none did).
    std::string RegisteredName() const {
        const std::string lines = HostLines();
        const size_t at = lines.find("registered ");
        if (at == std::string::npos)
            return {};
        const size_t end = lines.find('\n', at);
        return lines.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
    }
    // A method call as a desktop makes it; the reply as dbus-send prints it.
    std::string Call(const std::vector<std::string>& args) const {
        std::string command = "timeout 10 dbus-send --session --print-reply --reply-timeout=5000";
        for (const std::string& arg : args)
            command += " " + testenv::ShellQuote(arg);
        return testenv::RunShellCommand(command).output;
    }

private:
    fs::path folder_;
    std::string address_;
    std::optional<plat::ProcessHandle> bus_;
    std::optional<plat::ProcessHandle> host_;
    std::optional<testenv::ScopedEnvironment> environment_;
    bool ready_ = false;
};

// With a panel on the session bus the silent download shows its icon: the tooltip names the game
// and follows the progress, the menu's items reach the launcher, and the balloon of the finished
// download reaches the notification service.
TEST_F(SilentDownload, TheIconOfASilentDownloadShowsItsProgressMenuAndBalloon) {
    InstallCleanly();
    PublishSecondBuild(3000000);
    Serve({std::string(kPackagePaths) + ",0,rate=600000"});
    DesktopBus desktop(dir_.path());
    ASSERT_TRUE(desktop.Ready()) << desktop.HostLines();
    StartClient();

    SideLauncher& silent = StartBeside({"/runByClient", "--headless"});
    ASSERT_TRUE(WaitFor([&] { return !desktop.RegisteredName().empty(); }, 20000))
        << desktop.HostLines() << AllLogs(game_);
    const std::string item = desktop.RegisteredName();
    const std::string tooltip = desktop.Call(
        {"--dest=" + item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
         "string:org.kde.StatusNotifierItem", "string:ToolTip"});
    EXPECT_NE(tooltip.find("Demo Quest"), std::string::npos) << tooltip;

    // While files download the menu offers the pause.
    std::string layout;
    EXPECT_TRUE(WaitFor(
        [&] {
            layout = desktop.Call({"--dest=" + item, "/MenuBar", "com.canonical.dbusmenu.GetLayout",
                                   "int32:0", "int32:-1", "array:string:"});
            return layout.find("\"Pause\"") != std::string::npos;
        },
        10000))
        << layout;
    for (const char* label : {"Show", "Exit"})
        EXPECT_NE(layout.find(std::string("\"") + label + "\""), std::string::npos) << layout;
    // The pause item, chosen twice: the download stops at its next file, then goes on.
    for (int i = 0; i < 2; ++i)
        desktop.Call({"--dest=" + item, "/MenuBar", "com.canonical.dbusmenu.Event",
                      "int32:" + std::to_string(kTrayCommandPause), "string:clicked",
                      "variant:int32:0", "uint32:0"});
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string logs = AllLogs(game_);
            return HasLine(logs, "Download pause") && HasLine(logs, "Download resume");
        },
        10000))
        << AllLogs(game_);

    ASSERT_TRUE(WaitFor([&] { return desktop.HostSaid("notify "); }, 30000))
        << desktop.HostLines() << AllLogs(game_);
    EXPECT_NE(desktop.HostLines().find("notify Demo Quest|New version of game client"),
              std::string::npos)
        << desktop.HostLines();
    const std::string progress = desktop.Call(
        {"--dest=" + item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
         "string:org.kde.StatusNotifierItem", "string:ToolTip"});
    EXPECT_NE(progress.find("100.0%"), std::string::npos) << progress;

    EndClient();
    EXPECT_EQ(EndOf(silent), 0) << silent.Err() << AllLogs(game_);
    EXPECT_EQ(InstalledFiles(game_), GameFiles(source_));
}

// A headless silent download that ends while the game still runs, from its tray icon, has not
// applied the update: its exit code says so, and the kept files wait for the next start.
TEST_F(SilentDownload, ASilentDownloadEndedFromItsIconWhileTheGameRunsFails) {
    struct Case {
        const char* what;
        const char* balloonAnswer;
        size_t bigSize;
        const char* rate;
        bool chooseExit;  // from the menu while the download runs
        const char* reason;
    };
    const Case cases[] = {
        {"the finished download's balloon is clicked", "click", 600000, "rate=2000000", false,
         "applies it at its next start"},
        {"Exit is chosen while the download runs", "none", 3000000, "rate=200000", true,
         "ended before it finished"},
    };
    InstallCleanly();
    const auto before = InstalledFiles(game_);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the installed game alone.
        fs::remove(game_ / "silent.dat");
        fs::remove_all(game_ / "tmp");
        PublishSecondBuild(c.bigSize + size_t(round));
        Serve({std::string(kPackagePaths) + ",0," + c.rate});
        const fs::path busFolder = dir_ / ("bus" + std::to_string(round++));
        fs::create_directories(busFolder);
        DesktopBus desktop(busFolder, c.balloonAnswer);
        ASSERT_TRUE(desktop.Ready()) << desktop.HostLines();
        StartClient();

        SideLauncher& silent = StartBeside({"/runByClient", "--headless"});
        ASSERT_TRUE(WaitFor([&] { return !desktop.RegisteredName().empty(); }, 20000))
            << desktop.HostLines() << AllLogs(game_);
        // The icon registers before its menu has items, and a click on an item not there yet is
        // refused: the desktop clicks again until the launcher takes it.
        if (c.chooseExit) {
            EXPECT_TRUE(WaitFor(
                [&] {
                    return desktop
                               .Call({"--dest=" + desktop.RegisteredName(), "/MenuBar",
                                      "com.canonical.dbusmenu.Event",
                                      "int32:" + std::to_string(kTrayCommandExit), "string:clicked",
                                      "variant:int32:0", "uint32:0"})
                               .find("method return") != std::string::npos;
                },
                20000))
                << desktop.HostLines();
        }
        EXPECT_EQ(EndOf(silent, 30000), 1) << silent.Err() << AllLogs(game_);
        EXPECT_NE(silent.Err().find(c.reason), std::string::npos) << silent.Err();
        EXPECT_EQ(InstalledFiles(game_), before) << "the game still runs";
        EndClient();
    }
}

// The game of another installation shows a window of the same class: once our game has closed,
// the update is applied and the run ends all the same.
TEST_F(SilentDownload, TheKeptUpdateIsAppliedWhileAnotherInstallationsGameRuns) {
    InstallCleanly();
    PublishSecondBuild(600000);
    Serve({std::string(kPackagePaths) + ",0,rate=2000000"});
    StartClient();
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(game_ / "demo_client", elsewhere / "demo_client");
    std::optional<plat::ProcessHandle> other = plat::SpawnProcess(
        {(elsewhere / "demo_client").string(), "--hidden", "--exit-after", "120"}, elsewhere);
    ASSERT_TRUE(other.has_value());

    SideLauncher& silent = StartBeside({"/runByClient", "--headless"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(game_ / "silent.dat"); }, 30000)) << AllLogs(game_);
    EndClient();
    EXPECT_EQ(EndOf(silent, 15000), 0) << silent.Err();
    EXPECT_TRUE(InstalledFiles(game_) == GameFiles(source_)) << "the update is applied";
    EXPECT_FALSE(fs::exists(game_ / "silent.dat"));
    other->Kill();
    other->Wait(5000);
}

// The game runs from another name of its program file: through a link at the program's place
// (the system then names the link's target as its program), or from a hard link elsewhere. It is
// seen running all the same, and nothing of the installation changes until it has closed.
TEST_F(SilentDownload, AGameRunningUnderAnotherNameOfItsProgramKeepsTheUpdateWaiting) {
    struct Case {
        const char* what;
        // Makes the other name; returns the path the game is started from.
        std::function<fs::path()> prepare;
    };
    const fs::path real = dir_ / "bin" / "demo_client";
    const Case cases[] = {
        {"a hard link outside the installation",
         [&] {
             fs::create_directories(dir_ / "hard");
             fs::create_hard_link(game_ / "demo_client", dir_ / "hard" / "demo_client");
             return dir_ / "hard" / "demo_client";
         }},
        {"a link at the program's place",
         [&] {
             fs::create_directories(real.parent_path());
             fs::rename(game_ / "demo_client", real);
             fs::create_symlink(real, game_ / "demo_client");
             return game_ / "demo_client";
         }},
    };
    InstallCleanly();
    size_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path started = c.prepare();
        const auto before = InstalledFiles(game_);
        PublishSecondBuild(600000 + round++);
        Serve({std::string(kPackagePaths) + ",0,rate=2000000"});
        std::optional<plat::ProcessHandle> game = plat::SpawnProcess(
            {started.string(), "--hidden", "--exit-after", "120"}, started.parent_path());
        ASSERT_TRUE(game.has_value());
        ASSERT_TRUE(WaitFor([] { return !plat::EnumWindows().empty(); }, 10000));

        SideLauncher& silent = StartBeside({"/runByClient", "--headless"});
        ASSERT_TRUE(WaitFor(
            [&] { return fs::exists(game_ / "silent.dat") || EndOf(silent, 0) != -1; }, 30000))
            << AllLogs(game_);
        // The watcher looks at the game every second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(fs::exists(game_ / "silent.dat")) << silent.Err();
        EXPECT_TRUE(InstalledFiles(game_) == before) << "the game still runs";
        EXPECT_EQ(EndOf(silent, 0), -1) << "the silent launcher waits for the game";
        game->Kill();
        game->Wait(5000);
        EndOf(silent, 15000);
    }
}

}  // namespace
