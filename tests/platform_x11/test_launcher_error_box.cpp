// The built launcher on a private X server: a start-up failure shows the plain message box
// titled "Installer Error", Enter closes it, and then the launcher ends, having written the
// same line to standard error. Every step is bounded by `timeout`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_test.h"

namespace {

[[maybe_unused]] auto* const g_sandbox =
    ::testing::AddGlobalTestEnvironment(new testenv::SandboxEnvironment);

using LauncherOnX11 = testenv::XvfbTest;

TEST_F(LauncherOnX11, AFailingArgumentShowsTheErrorBoxThatEnterCloses) {
    // A copy in a folder of its own: the launcher writes its log beside itself.
    testenv::TempDir folder;
    const std::filesystem::path launcher = folder.path() / "Launcher";
    std::filesystem::copy_file(testenv::BuiltProgram("Launcher"), launcher);
    const std::string errors = (folder.path() / "stderr.txt").string();
    using testenv::ShellQuote;
    const std::string script =
        "export DISPLAY=" + ShellQuote(server_->Name()) + "; unset WAYLAND_DISPLAY; " +
        "timeout 30 " + ShellQuote(launcher.string()) + " /download x 2>" + ShellQuote(errors) +
        " & pid=$!; " +
        "w=$(timeout 15 xdotool search --sync --onlyvisible --name '^Installer Error$' | head -1); "
        "echo \"window=$w\"; "
        // The keys go to the window under the pointer on a server without a window manager.
        "[ -n \"$w\" ] && timeout 5 xdotool mousemove --window \"$w\" 20 10 && "
        "timeout 5 xdotool key Return; "
        "wait $pid; echo \"launcher=$?\"";
    const testenv::ToolRun run = testenv::RunShellCommand(script);
    EXPECT_NE(run.output.find("window="), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("window=\n"), std::string::npos)
        << "no window titled Installer Error:\n"
        << run.output;
    EXPECT_NE(run.output.find("launcher=0"), std::string::npos)
        << "the launcher did not end after Enter (124: it was stopped):\n"
        << run.output;
    EXPECT_NE(testenv::ReadFileText(errors).find("Installer Error: Invalid command line"),
              std::string::npos)
        << "the failure is written for scripts too";
}

}  // namespace
