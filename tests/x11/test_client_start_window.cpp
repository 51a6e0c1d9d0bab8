// A game written for another launcher never sets the start event: on a real X server its window
// of the configured class is what tells the launcher that it is up, long before any time limit.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "launcher/core/client/client_start.h"
#include "launcher/core/private_messages.h"
#include "platform/process/process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_test.h"
#include "tests/x11/raw_x_client.h"
#include "window_system/desktop_windows.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class ClientStartWindow : public testenv::XvfbTest {};

// A window of `className` that the game of this test shows.
Window ShowWindowOfClass(testenv::RawXClient& x, const char* className) {
    const Window window =
        XCreateSimpleWindow(x.Get(), DefaultRootWindow(x.Get()), 0, 0, 64, 64, 0, 0, 0);
    XClassHint hint{};
    hint.res_name = const_cast<char*>("game");
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(x.Get(), window, &hint);
    XMapWindow(x.Get(), window);
    XSync(x.Get(), False);
    return window;
}

TEST_F(ClientStartWindow, NewWindowOfTheClassMeansTheGameIsUp) {
    testenv::ScopedEnvironment display("DISPLAY", server_->Name().c_str());
    plat::UseX11DesktopWindowFinder();
    testenv::TempDir dir;
    const fs::path game = dir.path() / "game";
    fs::copy_file(testenv::BuiltProgram("sample-client"), game);
    plat::WindowOptions options;
    options.className = L"TestDialog";
    options.topLevel = false;
    const plat::WindowHandle dialog = plat::CreateWindow(options, plat::DefWindowProc);
    ASSERT_NE(dialog, plat::kNoWindow);

    // A window of the class that is there before the start belongs to something else.
    testenv::RawXClient other(server_->Name());
    ASSERT_TRUE(other.Connected());
    ShowWindowOfClass(other, "ForeignGame");

    ClientStart start;
    start.argv = {game.wstring(), L"--no-start-event", L"--hidden", L"--exit-after", L"60"};
    start.workingFolder = dir.path();
    start.executable = game;
    start.dialog = dialog;
    start.startLimitMs = 60000;
    start.windowClass = "ForeignGame";
    plat::Thread thread;
    const auto begun = Clock::now();
    ASSERT_TRUE(StartClientThread(thread, start));

    plat::Message message;
    // Nothing counts as up while only the old window is there.
    EXPECT_FALSE(plat::GetMessageTimeout(message, 1500) && message.window == dialog);
    testenv::RawXClient gameDisplay(server_->Name());
    ASSERT_TRUE(gameDisplay.Connected());
    ShowWindowOfClass(gameDisplay, "ForeignGame");

    std::optional<plat::Message> outcome;
    while (!outcome && Clock::now() - begun < std::chrono::seconds(30)) {
        if (plat::GetMessageTimeout(message, 1000) && message.window == dialog)
            outcome = message;
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->message, eWindowsMessage_ExitRequest);
    EXPECT_EQ(outcome->lParam, kClientShowedWindow);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(30));
    EXPECT_TRUE(thread.Join(10000));
    for (const plat::ProcessInfo& info : plat::EnumerateProcesses())
        if (info.executable == fs::weakly_canonical(game))
            plat::OpenProcess(info.pid)->Kill();
    plat::DestroyWindow(dialog);
    plat::SetDesktopWindowFinder({});
}

}  // namespace
