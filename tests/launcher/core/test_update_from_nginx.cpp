// Whole launcher runs against a published build served by nginx, as a distributor serves it: a
// fresh folder is installed byte for byte, and a newer build downloads only what changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/nginx_server.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

// The package requests of an access log part, counted by the start of the package name.
size_t Requests(const std::string& log, const std::string& pathStart) {
    size_t count = 0;
    for (size_t at = log.find("\"GET " + pathStart); at != std::string::npos;
         at = log.find("\"GET " + pathStart, at + 1))
        ++count;
    return count;
}

using testenv::UpdateCycleProcess;

TEST_F(UpdateCycleProcess, NginxServesAFreshInstallAndOnlyTheChangedPackages) {
    if (testenv::NginxServer::Program().empty())
        GTEST_SKIP() << "nginx is not installed (bash scripts/setup.sh installs it)";
    testenv::NginxServer nginx(dir_ / "www");
    ASSERT_TRUE(nginx.Started()) << nginx.Why();
    InstallLauncher({nginx.Url("/")});

    const testenv::LauncherRun fresh = Run();
    EXPECT_EQ(fresh.exitCode, 0);
    EXPECT_TRUE(testenv::Logged(fresh, "Save update.xml")) << fresh.log;
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_)) << fresh.log;
    const std::string firstLog = nginx.AccessLog();
    EXPECT_GE(Requests(firstLog, "/demoquest/data-"), 1u) << firstLog;
    EXPECT_GE(Requests(firstLog, "/demoquest/top-"), 1u) << firstLog;

    // A newer build changes only the file at the top; the "data" package stays as it was.
    testenv::WriteFileText(source_ / "readme.txt", "Demo Quest, second edition\n");
    const auto published = testenv::RunBuiltTool(
        "publisher",
        {"--client-version", "1.0.1", source_.string(), (dir_ / "www" / "demoquest").string()});
    ASSERT_EQ(published.exitCode, 0) << published.output;

    const testenv::LauncherRun update = Run();
    EXPECT_EQ(update.exitCode, 0);
    EXPECT_EQ(testenv::GameFiles(game_), testenv::GameFiles(source_)) << update.log;
    const std::string secondLog = nginx.AccessLog().substr(firstLog.size());
    EXPECT_GE(Requests(secondLog, "/demoquest/update.rxml"), 1u) << secondLog;
    EXPECT_GE(Requests(secondLog, "/demoquest/top-"), 1u) << secondLog;
    EXPECT_EQ(Requests(secondLog, "/demoquest/data-"), 0u) << secondLog;
}

}  // namespace
