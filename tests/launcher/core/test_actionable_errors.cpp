// Whole headless launcher runs whose output a person must be able to act on: failures say what
// failed, where and why; a run that did its job says so last; the command line explains itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::LauncherRun;
using testenv::TestServer;

constexpr const char* kManifestPath = "/demoquest/update.rxml";

// A maintenance page in the form servers send with 503: title, first line, and a second line
// with the time the service is back (far in the future, so that it is always shown).
constexpr const char* kMaintenancePage =
    "<html><body><div id=\"en\"><p class=\"title\">Maintenance</p>"
    "<p class=\"line1\">We are updating the servers.</p>"
    "<p class=\"line2\">Back at <span class=\"time\">x</span>.</p></div>"
    "<div id=\"time\"><i class=\"year\">2031</i><i class=\"month\">5</i><i class=\"day\">17</i>"
    "<i class=\"hour\">14</i><i class=\"minute\">30</i></div></body></html>";

class ActionableErrors : public testenv::UpdateCycleProcess {};

TEST_F(ActionableErrors, NetworkFailureLineSaysWhatWhereAndWhy) {
    // A port nobody listens on: the server of a test server that has ended.
    std::string deadUrl;
    {
        TestServer gone(dir_ / "www");
        ASSERT_TRUE(gone.Started());
        deadUrl = gone.Url("/");
    }
    const fs::path maintenance = dir_ / "maintenance";
    fs::create_directories(maintenance / "demoquest");
    testenv::WriteFileText(maintenance / "demoquest" / "update.rxml", kMaintenancePage);
    TestServer down(maintenance, nullptr, {std::string(kManifestPath) + ",0,status=503"});
    ASSERT_TRUE(down.Started());
    const std::string downUrl = down.Url("/");
    const struct {
        const char* what;
        std::string url;
        std::vector<std::string> said;
    } cases[] = {
        {"nobody listens",
         deadUrl,
         {"cannot connect to 127.0.0.1:", "while fetching " + deadUrl + "demoquest/update.rxml"}},
        {"maintenance page",
         downUrl,
         {"HTTP status 503", "while fetching " + downUrl + "demoquest/update.rxml",
          "Maintenance: We are updating the servers.", "Back at 2031-05-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(game_ / "CUD.dat");
        InstallLauncher({c.url});
        const LauncherRun run = Run({"--headless"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.find("<html>"), std::string::npos) << run.err;
        for (const std::string& words : c.said)
            EXPECT_NE(run.err.find(words), std::string::npos) << words << "\n" << run.err;
    }
}

TEST_F(ActionableErrors, SwitchesAreExplainedAndMistakesRefused) {
    InstallLauncher({server_->Url("/")});
    const LauncherRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* listed : {"--headless", "--install-folder FOLDER", "--guest", "/uninstall",
                               "--settings", "--set NAME=VALUE", "--verify-all"})
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed << "\n" << help.out;
    EXPECT_FALSE(fs::exists(game_ / "update.xml")) << "--help started a job";
    EXPECT_FALSE(fs::exists(game_ / "readme.txt")) << "--help started a job";

    const LauncherRun typo = Run({"--headless", "--headles"});
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_NE(typo.err.find("unknown switch \"--headles\""), std::string::npos) << typo.err;
    EXPECT_NE(typo.err.find("--headless"), std::string::npos) << typo.err;
    EXPECT_FALSE(fs::exists(game_ / "readme.txt")) << "a refused switch started a job";
}

// The game is installed; the output ends with the whole progress and a line saying so. Its client
// program is not part of the published build: that failure names the missing program instead of
// saying that the game takes too long to start.
TEST_F(ActionableErrors, HeadlessRunEndsWithWholeProgressAndWhatItDid) {
    InstallLauncher({server_->Url("/")});
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_)) << run.err << run.log;
    const size_t summary = run.out.rfind("Updated Demo Quest to 1.0.0 in " + game_.string());
    ASSERT_NE(summary, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n', summary), run.out.size() - 1) << "not the last line:\n" << run.out;
    const size_t whole = run.out.rfind("100.0%");
    ASSERT_NE(whole, std::string::npos) << run.out;
    EXPECT_LT(whole, summary);
    EXPECT_EQ(run.out.find("%", whole + 6), std::string::npos) << "progress after 100 %:\n"
                                                               << run.out;

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find((game_ / "demo_client").string() + " is missing"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("too long"), std::string::npos) << run.err;
}

}  // namespace
