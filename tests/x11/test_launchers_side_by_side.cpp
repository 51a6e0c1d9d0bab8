// Launchers of one program started together on a private X server: whatever the order in which
// they come up, exactly one goes on to its wizard and the others end; two that already run make a
// third one end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/sandbox_environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/xvfb_test.h"
#include "tests/x11/launcher_wizard.h"

namespace {

[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

namespace fs = std::filesystem;
using testenv::LauncherProcess;
using testenv::PublishedGame;

constexpr int kDecisionMs = 30000;

// How many launcher logs in `folder` hold `line` (each launcher writes a log of its own).
int LogsWith(const fs::path& folder, const std::string& line) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".log")
            continue;
        if (testenv::ReadFileText(entry.path()).find(line + "\r\n") != std::string::npos)
            ++count;
    }
    return count;
}

class LaunchersSideBySide : public testenv::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (testenv::NginxServer::Program().empty())
            GTEST_SKIP() << "needs nginx (scripts/setup.sh installs it)";
        ::chmod(scratch_.path().c_str(), 0755);
        fs::create_directories(Sandbox());
        sandboxRoot_.emplace("LAUNCHER_SANDBOX_ROOT", Sandbox().string());
        game_.emplace();
        ASSERT_TRUE(game_->Ready()) << game_->Why();
    }
    void TearDown() override {
        launchers_.clear();
        testenv::EndProcessesBelow(scratch_.path());
        if (game_)
            testenv::EndProcessesBelow(game_->Root());
    }

    fs::path Sandbox() const { return scratch_ / "sandbox"; }
    fs::path Folder() const { return game_->Launcher().parent_path(); }

    LauncherProcess& Start(std::vector<std::string> args = {}) {
        const fs::path output = scratch_ / ("launcher" + std::to_string(launchers_.size()));
        launchers_.push_back(std::make_unique<LauncherProcess>(
            LauncherProcess::Options{game_->Launcher(), std::move(args), server_->Name(),
                                     Sandbox()},
            output));
        EXPECT_TRUE(launchers_.back()->Started());
        return *launchers_.back();
    }

    // Waits until `count` launchers have logged their decision.
    bool Decided(int count) {
        return testenv::wizard_detail::PollUntil(
            [&] {
                return LogsWith(Folder(), "SilentDownloadMode == sdmFull") +
                           LogsWith(Folder(), "SilentDownloadMode == sdmExit") >=
                       count;
            },
            kDecisionMs);
    }

    testenv::TempDir scratch_;
    std::optional<testenv::ScopedEnvironment> sandboxRoot_;
    std::optional<PublishedGame> game_;
    std::vector<std::unique_ptr<LauncherProcess>> launchers_;
};

TEST_F(LaunchersSideBySide, TwoStartedTogetherLeaveOneAtWorkAndTwoRunningMakeAThirdEnd) {
    // Two at once: one goes on to its wizard, the other ends without a window.
    LauncherProcess& first = Start();
    LauncherProcess& second = Start();
    ASSERT_TRUE(Decided(2));
    EXPECT_EQ(LogsWith(Folder(), "SilentDownloadMode == sdmFull"), 1);
    EXPECT_EQ(LogsWith(Folder(), "run(): SilentDownloadMode == sdmExit"), 1);
    ASSERT_TRUE(testenv::wizard_detail::PollUntil(
        [&] { return first.Running() != second.Running(); }, kDecisionMs));
    LauncherProcess& working = first.Running() ? first : second;
    LauncherProcess& aside = first.Running() ? second : first;
    EXPECT_EQ(aside.WaitExit(kDecisionMs).value_or(-1), 0) << aside.Output();

    // A start after a replacement works beside it; with two at work, the next start ends.
    LauncherProcess& restarted = Start({"/restart"});
    ASSERT_TRUE(Decided(3));
    EXPECT_EQ(LogsWith(Folder(), "SilentDownloadMode == sdmFull"), 2);
    LauncherProcess& third = Start();
    ASSERT_TRUE(Decided(4));
    EXPECT_EQ(LogsWith(Folder(), "SilentDownloadMode == sdmExit"), 2);
    EXPECT_EQ(third.WaitExit(kDecisionMs).value_or(-1), 0) << third.Output();
    EXPECT_TRUE(working.Running()) << working.Output();
    EXPECT_TRUE(restarted.Running()) << restarted.Output();
}

}  // namespace
