// Ending the processes of one program before its installation is removed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher/install/kill_processes.h"
#include "platform/process/process.h"
#include "tests/support/other_user.h"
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

// Another user's process of the same program is not ours to end, even for a run that could.
TEST(KillProcessesOf, LeavesAnotherUsersProcessOfTheProgram) {
    if (!testenv::OtherUserProcess::Possible() || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to start a process of another user";
    testenv::TempDir temp;
    fs::create_directories(temp / "game");
    const fs::path program = temp / "game" / "client";
    fs::copy_file("/bin/sleep", program);
    for (const fs::path& path : {temp.path(), temp / "game"})
        fs::permissions(path, fs::perms(0755));
    const std::string nobody = std::to_string(testenv::kNobodyUid);
    auto theirs = plat::SpawnProcess(
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + nobody, "--regid=" + nobody,
                                 "--clear-groups", program.string(), "30"});
    auto ours = plat::SpawnProcess(std::vector<std::string>{program.string(), "30"});
    ASSERT_TRUE(theirs && ours);
    // setpriv has become the program once the process names it so.
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        started = plat::ProcessExecutable(theirs->Pid()) == program;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);

    EXPECT_TRUE(KillProcessesOf(program.string()));
    EXPECT_TRUE(ours->Wait(5000));
    EXPECT_FALSE(theirs->Wait(0)) << "another user's process was ended";
    theirs->Kill();
    theirs->Wait(5000);
}

}  // namespace
