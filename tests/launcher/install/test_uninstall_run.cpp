// The whole guest uninstall with the built launcher: the installed launcher hands over to a
// temporary copy, which removes the installation and its links and then itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/shortcuts.h"
#include "launcher/install/shortcut_guest.h"
#include "platform/files/folders.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "window_system/window.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// The copy runs on after the installed launcher ended; this bounds the wait for it.
constexpr int kCopyLimitMs = 20000;

// Builds a private sandbox with a world-writable "global" folder and a "tmp" folder, points the
// runtime folder and LAUNCHER_SANDBOX_ROOT at it, and undoes both after each test.
class UninstallRun : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = dir_.path() / "sandbox";
        fs::create_directories(sandbox_ / "global");
        // Mode 01777, like /tmp: every user may create entries, and the sticky bit keeps them from
        // removing each other's.
        fs::permissions(sandbox_ / "global", fs::perms(01777));
        fs::create_directories(sandbox_ / "tmp");
        // Child processes spawned by the test inherit this variable.
        setenv("LAUNCHER_SANDBOX_ROOT", sandbox_.c_str(), 1);
        plat::SetSystemRuntimeFolder(sandbox_ / "global");
        // Made after the variable and runtime folder are set. TearDown releases it before clearing
        // them, in the reverse order.
        links_ = std::make_unique<testenv::LinkSandbox>(sandbox_);
    }
    void TearDown() override {
        links_.reset();
        plat::SetSystemRuntimeFolder({});
        unsetenv("LAUNCHER_SANDBOX_ROOT");
    }

    // True once the condition holds, false when the limit passed first.
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        // Measured on the steady clock, so a change of wall time cannot stretch or cut the wait.
        // At 50 ms a poll the limit allows about 400 checks.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCopyLimitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    bool CopiesLeft() const {
        // A temporary copy shows as an entry in the sandbox "tmp" named "UNS…" with an ".exe"
        // extension; SetUp creates that folder, so the iteration does not fail for its absence.
        for (const auto& entry : fs::directory_iterator(sandbox_ / "tmp"))
            if (entry.path().filename().string().starts_with("UNS") &&
                entry.path().extension() == ".exe")
                return true;
        return false;
    }

    // The logs the launcher and its copy left in a folder, for a failure's message.
    static std::string Logs(const fs::path& folder) {
        std::string text;
        std::error_code ec;
        // The error_code overload yields no entries for a folder that is gone, as the installation
        // folder should be by the time a failure message is built.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".log")
                text += entry.path().string() + ":\n" + testenv::ReadFileText(entry.path());
        return text;
    }

    testenv::TempDir dir_;
    fs::path sandbox_;
    std::unique_ptr<testenv::LinkSandbox> links_;
};

TEST_F(UninstallRun, GuestInstallationGoesWithItsLinksAndTheCopyRemovesItself) {
    const fs::path folder = plat::GetSpecialFolder(SpecialFolder::LocalAppData) / "Demo Quest";
    fs::create_directories(folder / "data");
    fs::copy_file(testenv::BuiltProgram("Launcher"), folder / "Launcher.exe");
    testenv::WriteFileText(folder / "guest.dat", "");
    testenv::WriteFileText(folder / "data" / "level.pak", "level");
    // User data lies outside the installation folder; the end of the test checks that it survives.
    const fs::path userData = plat::GetSpecialFolder(SpecialFolder::AppData) / "Demo Quest";
    testenv::WriteFileText(userData / "settings.ini", "mine");

    InstallationLinks links;
    links.installFolder = folder.wstring();
    links.fullName = L"Demo Quest";
    links.iconName = L"Demo Quest";
    links.choices = {true, true, true, false};
    const GuestLinks made = CreateGuestShortcuts(links, {});
    ASSERT_TRUE(made.ok);

    // A launcher of the installation is still at work (its server never answers): it is asked to
    // show itself and ended before anything goes.
    testenv::TestServer server(dir_.path(), nullptr, {"update.rxml,0,delay=60000"});
    ASSERT_TRUE(server.Started());
    // Writes the test server's URL into the copied launcher's SERVER_URL resource, so the working
    // launcher talks to a server that holds back its answer.
    const auto filled = testenv::RunBuiltTool(
        "resource-tool",
        {"fill", (folder / "Launcher.exe").string(), "SERVER_URL", server.Url("/")});
    ASSERT_EQ(filled.exitCode, 0) << filled.output;
    std::optional<plat::ProcessHandle> working = plat::SpawnProcess(
        std::vector<std::string>{(folder / "Launcher.exe").string(), "--headless"}, folder);
    ASSERT_TRUE(working);
    // The uninstall starts only once the working launcher has a window; otherwise the check that
    // it was ended could pass without any ending taking place.
    ASSERT_TRUE(WaitFor([&] {
        for (const plat::WindowInfo& window : plat::EnumWindows())
            if (static_cast<int>(window.processId) == working->Pid())
                return true;
        return false;
    }));

    // Started with the same arguments the programs list's entry uses: "/uninstall" and the desktop
    // link.
    std::optional<plat::ProcessHandle> installed = plat::SpawnProcess(
        std::vector<std::string>{(folder / "Launcher.exe").string(), "/uninstall",
                                 fs::path(made.desktopLink).string()},
        folder);
    ASSERT_TRUE(installed);
    // Only the installed launcher is awaited here; the copy it hands over to goes on after it
    // exits.
    ASSERT_TRUE(installed->Wait(kCopyLimitMs));
    EXPECT_EQ(installed->ExitCode(), 0);

    // symlink_status looks at the entry itself, so a link left at the folder's path still counts
    // as present.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(fs::symlink_status(folder)); }))
        << Logs(folder) << Logs(sandbox_ / "tmp");
    EXPECT_TRUE(WaitFor([&] { return !CopiesLeft(); }));
    // Wait(0) returns at once; true means the working launcher had already ended.
    EXPECT_TRUE(working->Wait(0)) << "the launcher at work was ended";
    // The desktop link, the Start menu link and the uninstall link in the "Demo Quest" Programs
    // folder must all be gone.
    for (const fs::path& gone :
         {fs::path(made.desktopLink),
          ShortcutPath((folder / "Launcher.exe").wstring(), L"Demo Quest Portable",
                       SpecialFolder::StartMenu, L""),
          ShortcutPath((folder / "Launcher.exe").wstring(), L"Uninstall Demo Quest Portable",
                       SpecialFolder::Programs, L"Demo Quest")})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_EQ(testenv::ReadFileText(userData / "settings.ini"), "mine");
}

}  // namespace
