// What the desktop reads from the launcher's windows on a private X server: the class hint that
// ties a window to its desktop link, the icons and the request to stay above other windows.
#include <gtest/gtest.h>

#include <sstream>

#include "launcher/install/shortcut_desktop.h"
#include "platform/text/text.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_test.h"
#include "window_system/message.h"
#include "window_system/x11/x11_display.h"

namespace {

// Each test gets a display on the private server; windows come from Make and are destroyed in
// TearDown.
class X11WindowHints : public testenv::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped())
            return;
        std::string error;
        display_ = plat::CX11Display::Open(&error, server_->Name().c_str());
        ASSERT_TRUE(display_) << error;
    }
    void TearDown() override {
        for (plat::WindowHandle window : windows_)
            plat::DestroyWindow(window);
        display_.reset();
        // Restores the process-wide window class, which the identity test changes, so later tests
        // start from the same class.
        plat::SetProcessWindowClass("Launcher");
    }

    // Creates a top-level window, shown or hidden, and records it for TearDown; EXPECT rather than
    // ASSERT because the function returns a value.
    plat::WindowHandle Make(bool visible, plat::TopLevelKind kind = plat::TopLevelKind::kNormal) {
        plat::WindowOptions options;
        options.topLevel = false;
        options.visible = visible;
        const plat::WindowHandle window = display_->CreateTopLevel(
            options,
            [](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                return plat::DefWindowProc(w, m, wp, lp);
            },
            {10, 10, 110, 60}, kind);
        EXPECT_NE(window, plat::kNoWindow);
        windows_.push_back(window);
        return window;
    }

    // One property as xprop prints it, numbers in decimal.
    std::string Property(plat::WindowHandle window, const std::string& name,
                         const std::string& format = "") {
        // Runs xprop as a client of the same server against the native id; with `format`, -f tells
        // xprop how to print the property, such as 32c for 32-bit numbers.
        std::vector<std::string> argv{"xprop", "-id",
                                      std::to_string(display_->NativeWindow(window))};
        if (!format.empty())
            argv.insert(argv.end(), {"-f", name, format});
        argv.push_back(name);
        const testenv::ToolRun run = server_->RunClient(argv);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The whole output comes back, trailing newline included, which the exact comparisons
        // below depend on.
        return run.output;
    }

    std::unique_ptr<plat::CX11Display> display_;
    std::vector<plat::WindowHandle> windows_;
};

// The numbers of a CARDINAL list printed by xprop ("NAME(CARDINAL) = 1, 2, 3").
std::vector<unsigned long> Cardinals(const std::string& printed) {
    std::vector<unsigned long> values;
    const size_t equals = printed.find('=');
    // Without '=' there is no list, and the result is empty.
    if (equals == std::string::npos)
        return values;
    // Each number is read and then the comma after it; past the last number both reads fail and
    // the loop ends, so "NAME(CARDINAL) = 1, 2, 3" gives {1, 2, 3}.
    std::istringstream in(printed.substr(equals + 1));
    unsigned long value = 0;
    char comma = 0;
    while (in >> value) {
        values.push_back(value);
        in >> comma;
    }
    return values;
}

TEST_F(X11WindowHints, TheTaskbarIdentityIsTheClassOfTheWindowAndOfTheDesktopLink) {
    testenv::TempDir temp;
    testenv::LinkSandbox sandbox(temp.path());
    const std::wstring folder = L"/opt/Demo Quest";
    // Made hidden before the identity exists, to show that a window takes it later.
    const plat::WindowHandle before = Make(false);

    const std::wstring identity = SetTaskbarIdentity("Demo Quest", folder);
    InstallationLinks links;
    links.installFolder = folder;
    links.fullName = L"Demo Quest";
    links.iconName = L"Demo Quest";
    links.windowClass = TaskbarIdentityOf("Demo Quest", folder);
    links.choices.desktop = true;
    ASSERT_TRUE(
        UpdateDesktopShortcuts(links, {{L"Demo Quest", L"Launcher.exe", true}}, false, 0, false));
    const std::string link = testenv::ReadFileText(
        plat::GetSpecialFolder(plat::SpecialFolder::Desktop) / "Demo Quest.desktop");
    const size_t key = link.find("\nStartupWMClass=");
    ASSERT_NE(key, std::string::npos) << link;
    const size_t start = key + std::string("\nStartupWMClass=").size();
    // The value runs from just after the key to the next newline.
    const std::string linkClass = link.substr(start, link.find('\n', start) - start);
    EXPECT_EQ(linkClass, plat::ToUtf8(identity));

    // Instance and class both carry the identity.
    const std::string expected =
        "WM_CLASS(STRING) = \"" + linkClass + "\", \"" + linkClass + "\"\n";
    EXPECT_EQ(Property(Make(true), "WM_CLASS"), expected);
    // A window made before the identity was known takes it when it is first shown.
    plat::ShowWindow(before, true);
    EXPECT_EQ(Property(before, "WM_CLASS"), expected);
}

TEST_F(X11WindowHints, IconsArePublishedStraightInEverySize) {
    const plat::WindowHandle window = Make(true);
    // Big: half-transparent red (premultiplied 128 of 128); small: opaque blue.
    BitmapPtr big = CBitmap::Create(32, 32);
    BitmapPtr small = CBitmap::Create(16, 16);
    ASSERT_TRUE(big && small);
    // Each pixel's bytes are blue, green, red, alpha: big sets red and alpha to 128, small sets
    // blue and alpha to 255.
    for (size_t i = 0; i < big->Bits().size(); i += 4) {
        big->Bits()[i + 2] = 128;
        big->Bits()[i + 3] = 128;
    }
    for (size_t i = 0; i < small->Bits().size(); i += 4) {
        small->Bits()[i] = 255;
        small->Bits()[i + 3] = 255;
    }
    const CBitmap* icons[] = {big.get(), small.get()};
    ASSERT_TRUE(display_->SetWindowIcons(window, icons));
    const std::vector<unsigned long> values = Cardinals(Property(window, "_NET_WM_ICON", "32c"));
    // Each icon is width, height and then one ARGB number per pixel: 2 + 1024 + 2 + 256 = 1284
    // values.
    ASSERT_EQ(values.size(), 2u + 32 * 32 + 2u + 16 * 16);
    EXPECT_EQ(values[0], 32u);
    EXPECT_EQ(values[1], 32u);
    // Alpha 0x80 with red 0xFF: premultiplied red 128 at alpha 128 is published as full red, with
    // straight alpha.
    EXPECT_EQ(values[2], 0x80FF0000u);
    EXPECT_EQ(values[2 + 32 * 32], 16u);
    EXPECT_EQ(values[3 + 32 * 32], 16u);
    // The small icon's last pixel, opaque blue.
    EXPECT_EQ(values.back(), 0xFF0000FFu);

    // An empty list takes them away.
    ASSERT_TRUE(display_->SetWindowIcons(window, {}));
    EXPECT_NE(Property(window, "_NET_WM_ICON").find("not found"), std::string::npos);
}

TEST_F(X11WindowHints, ATopmostWindowAsksToStayAboveWhenItIsMapped) {
    const plat::WindowHandle window = Make(false);
    // Set while hidden, so the request has to go out when the window is mapped.
    ASSERT_TRUE(display_->SetWindowTopmost(window, true));
    plat::ShowWindow(window, true);
    EXPECT_EQ(Property(window, "_NET_WM_STATE"), "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE\n");
    // The desktop drops the state of a window that unmaps: it is asked again at the next map.
    plat::ShowWindow(window, false);
    plat::ShowWindow(window, true);
    EXPECT_EQ(Property(window, "_NET_WM_STATE"), "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE\n");

    const plat::WindowHandle ordinary = Make(true);
    EXPECT_NE(Property(ordinary, "_NET_WM_STATE").find("not found"), std::string::npos);
    // A handle that names no window makes the call fail.
    EXPECT_FALSE(display_->SetWindowTopmost(plat::WindowHandle(999999), true));
}

}  // namespace
