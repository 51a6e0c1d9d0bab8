// The built launcher on a private X server: a start-up failure shows the plain message box
// titled "Installer Error", Enter closes it, and then the launcher ends, having written the
// same line to standard error, and to its log before the box showed. Every step is bounded by
// `timeout`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_test.h"

namespace {

[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

class LauncherOnX11 : public testenv::XvfbTest {
protected:
    // Runs a copy of the launcher with a bad argument in a folder of its own (it writes its log
    // beside itself); `whileShown` runs in that folder once the box shows, with the box's window
    // in $w (":" for nothing), and then Enter closes the box. The output says "window=", then what
    // `whileShown` printed, then "launcher=" and the launcher's exit status.
    std::string RunFailingLauncher(const std::string& whileShown) {
        const std::filesystem::path launcher = folder_.path() / "Launcher";
        std::filesystem::copy_file(testenv::BuiltProgram("Launcher"), launcher);
        using testenv::ShellQuote;
        const std::string script =
            "cd " + ShellQuote(folder_.path().string()) +
            " || exit; export DISPLAY=" + ShellQuote(server_->Name()) +
            "; unset WAYLAND_DISPLAY; timeout 30 ./Launcher /download x 2>" + ShellQuote(Errors()) +
            " & pid=$!; " +
            "w=$(timeout 15 xdotool search --sync --onlyvisible --name '^Installer Error$' | "
            "head -1); echo \"window=$w\"; " +
            whileShown +
            "; "
            // The keys go to the window under the pointer on a server without a window manager.
            "[ -n \"$w\" ] && timeout 5 xdotool mousemove --window \"$w\" 20 10 && "
            "timeout 5 xdotool key Return; "
            "wait $pid; echo \"launcher=$?\"";
        return testenv::RunShellCommand(script).output;
    }
    std::string Errors() const { return (folder_.path() / "stderr.txt").string(); }

    testenv::TempDir folder_;
};

TEST_F(LauncherOnX11, AFailingArgumentShowsTheErrorBoxThatEnterCloses) {
    const std::string output = RunFailingLauncher(":");
    EXPECT_NE(output.find("window="), std::string::npos) << output;
    EXPECT_EQ(output.find("window=\n"), std::string::npos) << "no window titled Installer Error:\n"
                                                           << output;
    EXPECT_NE(output.find("launcher=0"), std::string::npos)
        << "the launcher did not end after Enter (124: it was stopped):\n"
        << output;
    EXPECT_NE(testenv::ReadFileText(Errors()).find("Installer Error: Invalid command line"),
              std::string::npos)
        << "the failure is written for scripts too";
}

TEST_F(LauncherOnX11, TheFailureIsInTheLogBeforeTheBoxWaitsForTheUser) {
    // The box may never end well (its X server lost): the log must not depend on it.
    const std::string output = RunFailingLauncher(
        "grep -q 'Installer Error: Invalid command line' *.log && echo logged-while-shown");
    EXPECT_EQ(output.find("window=\n"), std::string::npos) << "no window titled Installer Error:\n"
                                                           << output;
    EXPECT_NE(output.find("logged-while-shown"), std::string::npos) << output;
    EXPECT_NE(output.find("launcher=0"), std::string::npos) << output;
}

}  // namespace
