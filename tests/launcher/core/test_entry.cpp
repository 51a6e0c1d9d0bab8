#include <gtest/gtest.h>

#include <new>

#include "launcher/core/entry.h"
#include "launcher/core/logic.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"

namespace {

// The objects under test create windows: keep their runtime folder out of the real one.
[[maybe_unused]] const auto* const kSandbox =
    ::testing::AddGlobalTestEnvironment(new testenv::SandboxEnvironment);

struct ShownBox {
    std::string text;
    std::string caption;
};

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

}  // namespace
