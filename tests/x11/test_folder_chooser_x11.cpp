// The folder chooser on a private X server: it shows on the real display, a double click with
// the mouse opens a folder and OK chooses it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plain_controls/dialogs/folder_chooser.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_test.h"
#include "window_system/window_tree.h"
#include "window_system/x11/x11_display.h"

namespace {

// Opens the folder chooser on the test's private X server and drives it with real mouse input from
// xdotool, pumping the X display between steps. The fixture's `dir_` holds the folders the chooser
// browses. A test must first wait until the display has captured the chooser's window, then click
// at points given relative to that window, and finally check the chosen folder.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

namespace fs = std::filesystem;
using plat::CFolderChooser;

class FolderChooserX11 : public testenv::XvfbTest {
protected:
    // Pumps until `done` holds or 5 s passed.
    bool PumpUntil(plat::CX11Display& display, const std::function<bool()>& done) {
        // Every wait is capped at 5 s, so a chooser that never reacts fails the test instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Each round handles at most 20 ms of X events before `done` is checked again.
            display.Pump(20);
        }
        return true;
    }
    // Runs xdotool with the mouse at a point of the chooser, then `args`.
    void MouseAt(const CFolderChooser& chooser, const RegionRect& rect,
                 const std::vector<std::string>& args) {
        // `rect` is taken relative to the chooser window; adding the window's position gives a
        // screen point, e.g. left 100 and a rect from 10 to 30 give x = 100 + 20 = 120.
        const RegionRect bounds = *plat::GetWindowRect(chooser.Window());
        std::vector<std::string> argv{"xdotool", "mousemove",
                                      std::to_string(bounds.left + (rect.left + rect.right) / 2),
                                      std::to_string(bounds.top + (rect.top + rect.bottom) / 2)};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = server_->RunClient(argv);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    testenv::TempDir dir_;
};

TEST_F(FolderChooserX11, DoubleClickOpensAndOkChooses) {
    // The test expects row 1 of the list to be games/beta.
    for (const char* folder : {"games/Alpha", "games/beta"})
        fs::create_directories(dir_ / folder);
    std::string error;
    auto display = plat::CX11Display::Open(&error, server_->Name().c_str());
    ASSERT_TRUE(display) << error;
    plat::FolderChooserRequest request;
    request.title = L"Select installation folder";
    request.prompt = L"NewGame";
    request.start = (dir_ / "games").string();
    auto chooser = CFolderChooser::Open(request);
    ASSERT_TRUE(chooser);
    // No click is sent until the display knows the chooser's window.
    ASSERT_TRUE(
        PumpUntil(*display, [&] { return display->Capture(chooser->Window()) != nullptr; }));

    const RegionRect list = chooser->Layout().list;
    const RegionRect row = chooser->List().RowRect(1);
    // The row rectangle is relative to the list, so the list's offset in the layout is added to
    // it; two clicks 80 ms apart make the double click.
    MouseAt(
        *chooser,
        {list.left + row.left, list.top + row.top, list.left + row.right, list.top + row.bottom},
        {"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(PumpUntil(
        *display, [&] { return chooser->Model().Current() == (dir_ / "games/beta").string(); }));

    MouseAt(*chooser, *plat::GetWindowRect(chooser->ButtonWindow(CFolderChooser::kIdOk)),
            {"click", "1"});
    // Clicking OK ends the chooser, and its result is the folder that was opened.
    ASSERT_TRUE(PumpUntil(*display, [&] { return chooser->Ended(); }));
    EXPECT_EQ(chooser->Result(), (dir_ / "games/beta").string());
}

}  // namespace
