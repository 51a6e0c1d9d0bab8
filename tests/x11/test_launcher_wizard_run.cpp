// The built launcher's wizard on a private X server, driven with the mouse as a player would: a
// portable install whose first folder is refused, then done in a folder the player may use; one
// into an installation another launcher is updating. Every wait is bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/core/install_folder_lock.h"
#include "tests/support/elf_writer.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_test.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

class WizardRunOnX11 : public testenv::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const fs::path source = dir_.path() / "source";
        fs::create_directories(source / "data");
        testenv::WriteFileText(source / "readme.txt", "Demo Quest\n");
        testenv::WriteFileText(source / "data" / "level.map", std::string(50000, 'm'));
        const auto published =
            testenv::RunBuiltTool("publisher", {"--client-version", "1.0.0", source.string(),
                                                (dir_.path() / "www" / "demoquest").string()});
        ASSERT_EQ(published.exitCode, 0) << published.output;
        testenv::WriteFileText(dir_.path() / "www" / "client" / "license",
                               "<?xml version=\"1.0\"?><LICENSE>Terms of use.</LICENSE>");
        web_ = std::make_unique<testenv::TestServer>(dir_.path() / "www");
        ASSERT_TRUE(web_->Started());
        fs::create_directories(dir_.path() / "dl");
        fs::copy_file(testenv::BuiltProgram("Launcher"), dir_.path() / "dl" / "Launcher");
        const auto filled = testenv::RunBuiltTool(
            "resource-tool",
            {"fill", (dir_.path() / "dl" / "Launcher").string(), "SERVER_URL", web_->Url("/")});
        ASSERT_EQ(filled.exitCode, 0) << filled.output;
    }

    // Starts the downloaded installer, runs `steps` against its window ($w; c X Y clicks there;
    // waitlog TEXT waits for a log line) and prints "launcher=" with its exit status.
    std::string RunWizard(const std::string& steps) {
        return RunWizardIn(dir_.path() / "dl", "./Launcher", steps);
    }
    std::string RunWizardIn(const fs::path& folder, const std::string& program,
                            const std::string& steps) {
        using testenv::ShellQuote;
        const std::string script =
            "cd " + ShellQuote(folder.string()) +
            " || exit; export DISPLAY=" + ShellQuote(server_->Name()) +
            " HOME=" + ShellQuote((dir_.path() / "home").string()) +
            "; unset WAYLAND_DISPLAY; mkdir -p \"$HOME\"; rm -f *.log; "
            "timeout 120 " +
            program +
            " >out.txt 2>err.txt & pid=$!; "
            "waitlog() { for i in $(seq 300); do grep -q \"$1\" *.log 2>/dev/null && return 0; "
            "sleep 0.1; done; echo \"missing: $1\"; return 1; }; "
            "w=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Quest$' | head -1); "
            "echo \"window=$w\"; "
            "c() { timeout 5 xdotool mousemove --window \"$w\" $1 $2 click 1; sleep 0.5; }; "
            "typed() { c 200 163; timeout 5 xdotool key ctrl+a; "
            "timeout 10 xdotool type --delay 10 \"$1\"; sleep 0.3; }; " +
            steps + "; wait $pid; echo \"launcher=$?\"";
        return testenv::RunShellCommand(script).output;
    }
    testenv::TempDir dir_;
    std::unique_ptr<testenv::TestServer> web_;
};

TEST_F(WizardRunOnX11, AnInstallDoneAfterARefusedFolderEndsWithZero) {
    // The plumo theme's places: I agree, the portable check box, Next (twice: the folder and the
    // shortcuts page), the box's OK and the caption's close button.
    const std::string install = (dir_.path() / "games" / "Demo Quest").string();
    const std::string output = RunWizard(
        "waitlog 'Server info ready' && sleep 0.5; c 570 387; c 40 210; "
        "typed /etc/demoquest; c 460 387; c 460 387; "
        "waitlog 'MessageBox: ' && c 570 387; "
        "typed " +
        testenv::ShellQuote(install) +
        "; c 460 387; c 460 387; "
        "waitlog 'Installation finished .. OK' && c 612 28");
    EXPECT_EQ(output.find("missing:"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(fs::path(install) / "readme.txt")) << output;
    // The refused folder was answered and the work done: the run did its job.
    EXPECT_NE(output.find("launcher=0"), std::string::npos) << output;
}

TEST_F(WizardRunOnX11, ALostDisplayEndsAnUnfinishedRunWithOneAndAFinishedOneWithZero) {
    const std::string install = (dir_.path() / "games" / "Demo Quest").string();
    struct Case {
        const char* name;
        std::string steps;
        const char* status;
    } cases[] = {
        {"on the terms page", "waitlog 'Server info ready'", "launcher=1"},
        {"on the finish page",
         "waitlog 'Server info ready' && sleep 0.5; c 570 387; c 40 210; typed " +
             testenv::ShellQuote(install) +
             "; c 460 387; c 460 387; waitlog 'Installation finished .. OK'",
         "launcher=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The X server ends the launcher's connection, as a session that ends does.
        const std::string output =
            RunWizard(c.steps + " && sleep 0.5 && timeout 5 xdotool windowkill \"$w\"");
        EXPECT_EQ(output.find("missing:"), std::string::npos) << output;
        EXPECT_NE(output.find(c.status), std::string::npos) << output;
    }
}

TEST_F(WizardRunOnX11, AnInstallationAnotherLauncherUpdatesIsLeftAsItIs) {
    // A portable installation of ours, held by its own launcher in the middle of an update.
    const fs::path install = dir_.path() / "games" / "Demo Quest";
    fs::create_directories(install);
    testenv::WriteFileText(install / "Launcher.exe", "the launcher the update just wrote");
    testenv::WriteFileText(install / "guest.dat", "");
    const plat::FolderLock held = TakeInstallFolderLock(install.string());
    ASSERT_TRUE(held.IsTaken());
    const std::string output =
        RunWizard("waitlog 'Server info ready' && sleep 0.5; c 570 387; c 40 210; typed " +
                  testenv::ShellQuote(install.string()) +
                  "; c 460 387; c 460 387; "
                  "waitlog 'MessageBox: Another launcher is updating' && c 570 387");
    EXPECT_EQ(output.find("missing:"), std::string::npos) << output;
    EXPECT_TRUE(testenv::ReadFileText(install / "Launcher.exe") ==
                "the launcher the update just wrote")
        << "the launcher file was replaced under the launcher holding the folder";
    EXPECT_NE(output.find("launcher=1"), std::string::npos) << output;
}

// An installed game whose client misses a library on this system: the box at the start says so and
// its OK goes on with the update; the start after it is refused with the same text, and the run
// that ended at that error box ends with 1.
TEST_F(WizardRunOnX11, AClientMissingALibraryIsReportedAndTheUpdateStillRuns) {
    const fs::path source = dir_.path() / "source";
    testenv::ElfLayout client;
    client.type = 2;
    client.needed = {"libdemoquest-physics.so.7"};
    client.runpath = "$ORIGIN/lib";
    testenv::WriteElf(source / "demo_client", client);
    fs::permissions(source / "demo_client", fs::perms(0755));
    const auto published =
        testenv::RunBuiltTool("publisher", {"--client-version", "1.0.1", source.string(),
                                            (dir_.path() / "www" / "demoquest").string()});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    const fs::path game = dir_.path() / "game";
    fs::create_directories(game);
    fs::copy_file(dir_.path() / "dl" / "Launcher", game / "Launcher.exe");
    testenv::WriteFileText(game / "guest.dat", "");
    testenv::WriteElf(game / "demo_client", client);
    fs::permissions(game / "demo_client", fs::perms(0755));

    const std::string output = RunWizardIn(
        game, "./Launcher.exe",
        "waitlog 'MessageBox: Demo Quest cannot start on this system' && sleep 0.5; c 570 387; "
        "waitlog 'Client start refused' && sleep 0.5; c 570 387");
    EXPECT_EQ(output.find("missing:"), std::string::npos) << output;
    EXPECT_NE(output.find("launcher=1"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(game / "data" / "level.map")) << output;
    std::string log;
    for (const auto& entry : fs::directory_iterator(game))
        if (entry.path().extension() == ".log")
            log += testenv::ReadFileText(entry.path());
    const std::string box =
        "MessageBox: Demo Quest cannot start on this system: the library "
        "libdemoquest-physics.so.7 is missing";
    const size_t first = log.find(box);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(box, first + box.size()), std::string::npos) << log;
    EXPECT_EQ(log.find("RunClient()"), std::string::npos) << log;
}

}  // namespace
