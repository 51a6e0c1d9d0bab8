/*
 * Tests ProcessHandle, from SpawnProcess or OpenProcess: timed waits, exit codes and kill,
 * arguments and the working folder, files not inherited, enumeration of processes, the peak
 * resident memory of ended children, reaping of dropped handles and process start times. Spawn
 * wraps SpawnProcess, recording a failure with its errno and handing back an empty handle. The
 * memory test runs the touch-memory command of the platform_test_helper program, which writes
 * every page of a block of the size asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

plat::ProcessHandle Spawn(const std::vector<std::string>& argv, const fs::path& folder = {}) {
    int error = 0;
    auto process = plat::SpawnProcess(argv, folder, &error);
    if (!process)
        ADD_FAILURE() << "spawn failed, errno " << error;
    // An empty handle instead of dereferencing an empty optional, so the test can go on and report
    // its own failures.
    return process ? std::move(*process) : plat::ProcessHandle();
}

TEST(Process, WaitReturnsTheExitCode) {
    // 255 is the largest exit code a process can report.
    for (int code : {0, 3, 255}) {
        auto process = Spawn({"/bin/sh", "-c", "exit " + std::to_string(code)});
        ASSERT_TRUE(process.Wait(10000));
        EXPECT_EQ(process.ExitCode(), code);
        // Once ended, a zero wait returns true at once.
        EXPECT_TRUE(process.Wait(0)) << "an ended process stays ended";
    }
}

TEST(Process, ArgumentsReachTheProgramUntouchedInTheWorkingFolder) {
    testenv::TempDir temp;
    const std::vector<std::string> tricky = {"a b",  "\"quoted\"", "$(touch pwned)",
                                             "; ls", "*",          ""};
    // "sh" becomes $0, so "$@" holds exactly the tricky arguments. They are passed as separate
    // argv entries and never as shell text, so $(touch pwned) is never run.
    std::vector<std::string> argv = {"/bin/sh", "-c", "pwd > out; printf '%s\\n' \"$@\" >> out",
                                     "sh"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    auto process = Spawn(argv, temp.path());
    ASSERT_TRUE(process.Wait(10000));
    ASSERT_EQ(process.ExitCode(), 0);

    std::ifstream out(temp / "out");
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    // canonical on both sides, so a temp path reached through a symlink still compares equal.
    EXPECT_EQ(fs::canonical(line), fs::canonical(temp.path()));
    for (const std::string& expected : tricky) {
        ASSERT_TRUE(std::getline(out, line));
        EXPECT_EQ(line, expected);
    }
    EXPECT_FALSE(fs::exists(temp / "pwned"));
}

TEST(Process, FindsProgramsInPathAndReportsMissingOnes) {
    // No slash in the name, so "true" has to be found through PATH.
    auto process = Spawn({"true"});
    ASSERT_TRUE(process.Wait(10000));
    EXPECT_EQ(process.ExitCode(), 0);

    int error = 0;
    EXPECT_FALSE(plat::SpawnProcess(std::vector<std::string>{"/nonexistent/program"}, {}, &error));
    EXPECT_EQ(error, ENOENT);
    // An empty argv cannot be started.
    EXPECT_FALSE(plat::SpawnProcess(std::vector<std::string>{}, {}, &error));
    testenv::TempDir temp;
    EXPECT_FALSE(
        plat::SpawnProcess(std::vector<std::string>{"/bin/true"}, temp / "missing", &error))
        << "a missing working folder is an error";
}

TEST(Process, ChildDoesNotInheritOurFiles) {
    testenv::TempDir temp;
    const fs::path marker = temp / "marker-open-in-parent";
    testenv::WriteFileText(marker, "x");
    std::ifstream held(marker);  // an ordinary descriptor, not marked close-on-exec
    ASSERT_TRUE(held.is_open());

    // ls -l on /proc/$$/fd shows where each of the shell's descriptors points.
    auto process = Spawn({"/bin/sh", "-c", "ls -l /proc/$$/fd/ > fds; true"}, temp.path());
    ASSERT_TRUE(process.Wait(10000));
    const std::string fds = testenv::ReadFileText(temp / "fds");
    // The shell's stdout is the file "fds" itself, so its entry must show; that proves the listing
    // worked before the marker is looked for.
    EXPECT_NE(fds.find("fds"), std::string::npos) << "the listing itself should show";
    EXPECT_EQ(fds.find("marker-open-in-parent"), std::string::npos) << fds;
}

TEST(Process, TimedWaitAndKill) {
    auto process = Spawn({"/bin/sleep", "30"});
    EXPECT_FALSE(process.Wait(100));
    EXPECT_FALSE(process.ExitCode().has_value());
    EXPECT_TRUE(plat::IsProcessRunning(process.Pid()));

    ASSERT_TRUE(process.Kill());
    ASSERT_TRUE(process.Wait(10000));
    // Killed by signal 9, reported as 128 plus the signal number, so 137.
    EXPECT_EQ(process.ExitCode(), 128 + 9);
    EXPECT_FALSE(plat::IsProcessRunning(process.Pid()));
    EXPECT_TRUE(process.Kill()) << "killing an ended process is no failure";
}

TEST(Process, OpenedProcessCanBeWaitedForButHasNoExitCode) {
    auto child = Spawn({"/bin/sleep", "30"});
    auto opened = plat::OpenProcess(child.Pid());
    ASSERT_TRUE(opened);
    // A process that is not its child can still be waited for, but this handle gets no exit code
    // for it.
    EXPECT_FALSE(opened->Wait(50));
    ASSERT_TRUE(child.Kill());
    EXPECT_TRUE(opened->Wait(10000));
    EXPECT_FALSE(opened->ExitCode().has_value());
    // Reaps the child; after that its pid names no process, so OpenProcess fails.
    ASSERT_TRUE(child.Wait(10000));

    EXPECT_FALSE(plat::OpenProcess(child.Pid())) << "an ended process cannot be opened";
    EXPECT_FALSE(plat::OpenProcess(0));
    EXPECT_FALSE(plat::IsProcessRunning(-1));
}

TEST(Process, EnumerationShowsRunningProcesses) {
    auto child = Spawn({"/bin/sleep", "30"});
    const auto processes = plat::EnumerateProcesses();
    // Enumeration comes back sorted by pid.
    ASSERT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                               [](const auto& a, const auto& b) { return a.pid < b.pid; }));

    auto find = [&](int pid) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const plat::ProcessInfo& info) { return info.pid == pid; });
    };
    auto sleeper = find(child.Pid());
    ASSERT_NE(sleeper, processes.end());
    // canonical, since /bin/sleep may be a link into another folder.
    EXPECT_EQ(sleeper->executable, fs::canonical("/bin/sleep"));
    EXPECT_EQ(sleeper->name, L"sleep");

    auto self = find(plat::OwnProcessId());
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->executable, plat::OwnExecutablePath());
    // The name this program was started under, whatever the build calls it.
    EXPECT_EQ(plat::OwnExecutablePath().filename(),
              fs::path(::testing::internal::GetArgvs().at(0)).filename());
    child.Kill();
    child.Wait(10000);
}

TEST(Process, MovedHandleKeepsTheProcess) {
    auto first = Spawn({"/bin/sh", "-c", "exit 7"});
    const int pid = first.Pid();
    plat::ProcessHandle second = std::move(first);
    // The moved-from handle is left invalid, and the new one waits and gets the exit code.
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(second.Pid(), pid);
    ASSERT_TRUE(second.Wait(10000));
    EXPECT_EQ(second.ExitCode(), 7);
}

// The peak is the child's own, in bytes: a large user comes first, so that a figure taken from
// this process's children as a whole (or counted in kilobytes) shows in the small one's.
TEST(Process, PeakResidentMemoryIsTheEndedChildsOwn) {
    std::optional<uint64_t> previous;
    // 96 MiB first, then 8 MiB: every peak must be at least the bytes touched (96 << 20 is
    // 100663296), and the second peak must be lower than the first. A figure covering all children
    // together would keep the 96 MiB high mark.
    for (const uint64_t touchedMiB : {96, 8}) {
        SCOPED_TRACE(touchedMiB);
        auto child = Spawn({testenv::BuiltProgram("platform_test_helper").string(), "touch-memory",
                            std::to_string(touchedMiB)});
        ASSERT_TRUE(child.Wait(30000));
        ASSERT_EQ(child.ExitCode(), 0);
        const std::optional<uint64_t> peak = child.PeakResidentBytes();
        ASSERT_TRUE(peak.has_value());
        EXPECT_GE(*peak, touchedMiB << 20);
        if (previous) {
            EXPECT_LT(*peak, *previous) << "the figure of the earlier, larger child";
        }
        previous = peak;
        const plat::ProcessHandle moved = std::move(child);
        // Moving the handle keeps its figure.
        EXPECT_EQ(moved.PeakResidentBytes(), peak);
    }
    auto running = Spawn({"/bin/sleep", "30"});
    auto opened = plat::OpenProcess(running.Pid());
    ASSERT_TRUE(opened);
    // No peak while the child runs, and none for a process opened rather than spawned.
    EXPECT_FALSE(running.PeakResidentBytes().has_value()) << "no figure while it runs";
    ASSERT_TRUE(running.Kill());
    ASSERT_TRUE(running.Wait(10000));
    ASSERT_TRUE(opened->Wait(10000));
    EXPECT_FALSE(opened->PeakResidentBytes().has_value()) << "not a child of ours";
}

}  // namespace

TEST(Process, ADroppedHandleOfARunningChildLeavesNoZombie) {
    int pid = 0;
    {
        // exec makes sleep itself the child, so no shell is left as a second process.
        auto process = Spawn({"/bin/sh", "-c", "exec sleep 0.1"});
        ASSERT_TRUE(process.IsValid());
        pid = process.Pid();
    }  // dropped while the child still runs
    // The handle went while the child ran; the ended child must still be reaped, so no zombie is
    // left and its /proc entry goes.
    EXPECT_TRUE(testenv::WaitUntilNoChildren(5000));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

// A start time tells a process from a later one given the same id: it is that of the process
// while it exists, an ended child keeps it until it is reaped, and then it is gone.
TEST(Process, StartTimeBelongsToTheProcessUntilItIsReaped) {
    // 0 stands for no start time, so a live process must give something else.
    const uint64_t own = plat::ProcessStartTime(plat::OwnProcessId());
    EXPECT_NE(own, 0u);
    auto child = plat::SpawnProcess(std::vector<std::string>{"/bin/sh", "-c", "exit 0"});
    ASSERT_TRUE(child);
    const int pid = child->Pid();
    const uint64_t started = plat::ProcessStartTime(pid);
    // The child started after this process, so its start time is not earlier.
    EXPECT_GE(started, own);
    // Ended, not reaped: the id is still the child's.
    for (int i = 0; i < 500 && plat::IsProcessRunning(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(plat::IsProcessRunning(pid));
    EXPECT_EQ(plat::ProcessStartTime(pid), started);
    ASSERT_TRUE(child->Wait(5000));
    // Once Wait has reaped the child its id is free, and the start time is 0, as for pids 0 and
    // -1.
    EXPECT_EQ(plat::ProcessStartTime(pid), 0u);
    for (int none : {0, -1})
        EXPECT_EQ(plat::ProcessStartTime(none), 0u) << none;
}
