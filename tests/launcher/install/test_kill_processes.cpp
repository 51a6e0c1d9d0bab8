// Ending the processes of one program before its installation is removed.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/install/kill_processes.h"
#include "platform/process/process.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(KillProcessesOf, EndsOnlyTheProcessesOfThatExactProgram) {
    testenv::TempDir temp;
    fs::create_directories(temp / "game");
    fs::create_directories(temp / "other");
    // The same program under two paths: only the one inside the installation is its program.
    fs::copy_file("/bin/sleep", temp / "game" / "client");
    fs::copy_file("/bin/sleep", temp / "other" / "client");
    auto inside =
        plat::SpawnProcess(std::vector<std::string>{(temp / "game" / "client").string(), "30"});
    auto outside =
        plat::SpawnProcess(std::vector<std::string>{(temp / "other" / "client").string(), "30"});
    ASSERT_TRUE(inside && outside);

    EXPECT_TRUE(KillProcessesOf((temp / "game" / "client").string()));
    EXPECT_TRUE(inside->Wait(5000));
    EXPECT_FALSE(outside->Wait(0));
    // Nothing runs that program any more: a second pass has nothing to do.
    EXPECT_TRUE(KillProcessesOf((temp / "game" / "client").string()));
    outside->Kill();
    EXPECT_TRUE(outside->Wait(5000));
}

}  // namespace
