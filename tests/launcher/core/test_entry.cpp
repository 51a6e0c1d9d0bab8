/*
 * Drives RunEntry with hooks that start from DefaultEntryHooks, with error boxes recorded instead
 * of shown and the logic either failing to be created or built for a launcher in an empty
 * temporary folder. The cases check the exit code and the text and caption of each reported
 * failure. A failing creation ends with 1. A failing pre-initialization in a windowed run ends
 * with 0 and writes nothing into the folder. Every failure reaches showErrorBox, and
 * showDesktopBox gets the same text only when a display is set and --headless is absent.
 */
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/entry.h"
#include "launcher/core/logic/logic.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"

namespace {

// The objects under test create windows: keep their runtime folder out of the real one.
[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

struct ShownBox {
    std::string text;
    std::string caption;
};

// The lambda keeps a reference to boxes, so the vector must outlive every use of the returned
// hooks; all other hooks keep their defaults.
EntryHooks RecordingHooks(std::vector<ShownBox>& boxes) {
    EntryHooks hooks = DefaultEntryHooks();
    hooks.showErrorBox = [&boxes](const std::string& text, const std::string& caption) {
        boxes.push_back({text, caption});
    };
    return hooks;
}

TEST(Entry, LogicThatCannotBeCreatedEndsWithExitCodeOne) {
    std::vector<ShownBox> boxes;
    EntryHooks hooks = RecordingHooks(boxes);
    // Throwing bad_alloc stands for any failed creation: RunEntry must catch it, report one box
    // and return 1.
    hooks.createLogic = []() -> std::unique_ptr<CLogic> { throw std::bad_alloc(); };
    EXPECT_EQ(RunEntry({}, hooks), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "pLogic: create");
    EXPECT_EQ(boxes[0].caption, "Installer Error");
}

TEST(Entry, MissingResourceArchiveFailsPreInitWithExitCodeZero) {
    // A windowed run; without a window the same failure ends with a failure code.
    testenv::ScopedEnvironment display("DISPLAY", testenv::kTestDisplay);
    // This test program carries no resource archive, so pre-initialization cannot succeed.
    testenv::TempDir dir;
    std::vector<ShownBox> boxes;
    EntryHooks hooks = RecordingHooks(boxes);
    // The logic's launcher path points into the empty temporary folder, so the later emptiness
    // check shows that nothing was written there.
    hooks.createLogic = [&] {
        return std::make_unique<CLogic>(LauncherEnvironment{dir.path() / "Launcher.exe"});
    };
    EXPECT_EQ(RunEntry({}, hooks), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "g_pSystem->preinit");
    EXPECT_EQ(boxes[0].caption, "Installer Error");
    // Without a configuration there is no log file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct DesktopBoxCase {
    const char* name;
    // std::nullopt leaves DISPLAY unset rather than empty.
    std::optional<std::string> display;
    std::vector<std::wstring> arguments;
    bool shownOnDesktop;
};

TEST(Entry, FailuresReachTheDesktopBoxOnlyInWindowedRunsAndStandardErrorAlways) {
    const std::vector<DesktopBoxCase> cases = {
        {"windowed", testenv::kTestDisplay, {L"/download", L"x"}, true},
        {"asked to run headless",
         testenv::kTestDisplay,
         {L"--headless", L"/download", L"x"},
         false},
        {"no display", std::nullopt, {L"/download", L"x"}, false},
    };
    for (const DesktopBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ScopedEnvironment display("DISPLAY", c.display);
        // WAYLAND_DISPLAY is unset in every case, so only DISPLAY and the --headless switch
        // decide.
        testenv::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
        testenv::TempDir dir;
        std::vector<ShownBox> lines;
        std::vector<ShownBox> desktop;
        EntryHooks hooks = RecordingHooks(lines);
        hooks.showDesktopBox = [&desktop](const std::string& text, const std::string& caption) {
            desktop.push_back({text, caption});
        };
        hooks.createLogic = [&] {
            return std::make_unique<CLogic>(LauncherEnvironment{dir.path() / "Launcher.exe"});
        };
        // The exit code is not checked here; only where the single failure is reported.
        RunEntry(c.arguments, hooks);
        ASSERT_EQ(lines.size(), 1u) << "every failure is written for scripts";
        ASSERT_EQ(desktop.size(), c.shownOnDesktop ? 1u : 0u);
        if (c.shownOnDesktop) {
            // The desktop box repeats the text written for scripts, with the fixed caption.
            EXPECT_EQ(desktop[0].text, lines[0].text);
            EXPECT_EQ(desktop[0].caption, "Installer Error");
        }
    }
}

}  // namespace
