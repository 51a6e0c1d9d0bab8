// The X11 display on a private X server: what it shows, where clicks and drags arrive, the
// scaled screen, the clipboard between two programs, the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "gfx/painter.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/xvfb_test.h"
#include "window_system/display_scale.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_tree.h"
#include "window_system/x11/x11_display.h"

namespace {

// Colours are given red, green, blue, alpha. At() reorders a bitmap's bytes into this form.
constexpr gfx::Color kBlue{0, 0, 255, 255};
constexpr gfx::Color kRed{255, 0, 0, 255};

// One recorded message. The coordinates come from the message's point parameter, relative to the
// window that got it.
struct Received {
    plat::WindowHandle window;
    uint32_t message;
    int32_t x;
    int32_t y;
};

// A page of 200 x 100 at (10, 10): blue background, a red child at (20, 20)-(80, 60) that
// records its mouse messages; the top level records the move loop.
class X11Page {
public:
    // The top-level rectangle is left, top, right, bottom: (10, 10) to (210, 110) is 200 x 100.
    // Paint handlers fill in window coordinates.
    explicit X11Page(plat::CX11Display& display) : display_(display) {
        plat::WindowOptions options;
        options.className = L"X11Page";
        options.title = L"Demo Quest";
        options.topLevel = false;
        top_ = display.CreateTopLevel(options, Recorder(), {10, 10, 210, 110});
        plat::SetWindowPaintHandler(top_, [](gfx::CPainter& p) {
            p.Fill({0, 0, 200, 100}, kBlue);
        });
        plat::ChildWindowOptions child;
        // (20, 20) to (80, 60) makes the child 60 x 40, which its handler fills in its own
        // coordinates.
        child.rect = {20, 20, 80, 60};
        child.id = 7;
        // Without this flag, a second quick press would arrive as a plain button down. The
        // double-click test relies on it.
        child.doubleClicks = true;
        child_ = plat::CreateChildWindow(top_, child, Recorder());
        plat::SetWindowPaintHandler(child_, [](gfx::CPainter& p) { p.Fill({0, 0, 60, 40}, kRed); });
        // The page is shown only after the child exists, so both are drawn from the first
        // exposure.
        plat::ShowWindow(top_, true);
    }
    ~X11Page() { plat::DestroyWindow(top_); }

    plat::WindowHandle Top() const { return top_; }
    plat::WindowHandle Child() const { return child_; }
    // Messages in arrival order. Tests read front() as the first one.
    std::vector<Received> received;
    // Called after the message is stored, so the callback already sees it in `received`.
    std::function<void(const Received&)> onMessage;

    // Pumps until `done` holds or 5 s passed.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // `done` is checked before each pump, so a condition that already holds returns without
        // pumping. Otherwise it pumps in steps of 20 until the deadline.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            display_.Pump(20);
        }
        return true;
    }
    bool Got(plat::WindowHandle window, uint32_t message) const {
        for (const Received& r : received) {
            if (r.window == window && r.message == message)
                return true;
        }
        return false;
    }

private:
    plat::WindowProc Recorder() {
        return [this](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
            // Only button, wheel and move-loop messages are recorded. Every message, recorded or
            // not, still goes to DefWindowProc, so default handling such as the drag loop goes on.
            if (m == plat::WM_LBUTTONDOWN || m == plat::WM_LBUTTONUP ||
                m == plat::WM_LBUTTONDBLCLK || m == plat::WM_ENTERSIZEMOVE ||
                m == plat::WM_EXITSIZEMOVE || m == plat::WM_MOUSEWHEEL) {
                received.push_back({w, m, plat::PointXFromParam(lp), plat::PointYFromParam(lp)});
                if (onMessage)
                    onMessage(received.back());
            }
            return plat::DefWindowProc(w, m, wp, lp);
        };
    }

    plat::CX11Display& display_;
    plat::WindowHandle top_ = plat::kNoWindow;
    plat::WindowHandle child_ = plat::kNoWindow;
};

class X11Display : public testenv::XvfbTest {
protected:
    // EXPECT rather than ASSERT lets this return the null display, which each test then asserts
    // on.
    std::unique_ptr<plat::CX11Display> Open() {
        std::string error;
        auto display = plat::CX11Display::Open(&error, server_->Name().c_str());
        EXPECT_TRUE(display) << error;
        return display;
    }
    // xdotool runs as a client of the same private server, so its pointer moves and clicks reach
    // the page.
    void Xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = server_->RunClient(argv);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
};

gfx::Color At(const CBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.Pixel(x, y);
    // The bitmap stores blue, green, red and alpha. This reorders them to match the colour
    // constants.
    return {p[2], p[1], p[0], p[3]};
}

TEST_F(X11Display, ShowsThePageAndAClickReachesTheChildUnderTheMouse) {
    auto display = Open();
    ASSERT_TRUE(display);
    // Opening a display also makes it the current thread's display.
    EXPECT_EQ(plat::GetThreadDisplay(), display.get());
    X11Page page(*display);
    // Red at (30, 30) means the child has been drawn, not only the blue background.
    ASSERT_TRUE(page.PumpUntil([&] {
        BitmapPtr shot = display->Capture(page.Top());
        return shot && At(*shot, 30, 30) == kRed;
    }));
    BitmapPtr shot = display->Capture(page.Top());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->Width(), 200);
    EXPECT_EQ(At(*shot, 5, 5), kBlue);
    // (79, 59) is the child's last pixel and (80, 60) the first one outside it: right and bottom
    // edges are exclusive.
    EXPECT_EQ(At(*shot, 79, 59), kRed);
    EXPECT_EQ(At(*shot, 80, 60), kBlue);

    // The page is at (10, 10) on the screen; the child's (5, 6) is the screen's (35, 36).
    Xdotool({"mousemove", "35", "36", "click", "1"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Child(), plat::WM_LBUTTONUP); }));
    ASSERT_FALSE(page.received.empty());
    EXPECT_EQ(page.received.front().window, page.Child());
    EXPECT_EQ(page.received.front().message, plat::WM_LBUTTONDOWN);
    EXPECT_EQ(page.received.front().x, 5);
    EXPECT_EQ(page.received.front().y, 6);
    // The click is delivered to the child alone, not to the top level as well.
    EXPECT_FALSE(page.Got(page.Top(), plat::WM_LBUTTONDOWN));

    // The wheel away from the user is button 4.
    Xdotool({"click", "4"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Child(), plat::WM_MOUSEWHEEL); }));

    // The X window's name is read through the native window id, from outside the display's own
    // code.
    const auto name = server_->RunClient(
        {"xdotool", "getwindowname", std::to_string(display->NativeWindow(page.Top()))});
    EXPECT_EQ(name.output, "Demo Quest\n");
}

TEST_F(X11Display, AQuickDoubleClickArrivesAsOneOnAWindowThatAsksForIt) {
    auto display = Open();
    ASSERT_TRUE(display);
    X11Page page(*display);
    ASSERT_TRUE(page.PumpUntil([&] { return display->Capture(page.Top()) != nullptr; }));
    // Two clicks 50 ms apart on the child.
    Xdotool({"mousemove", "35", "36", "click", "--repeat", "2", "--delay", "50", "1"});
    ASSERT_TRUE(page.PumpUntil([&] {
        return page.Got(page.Child(), plat::WM_LBUTTONDBLCLK) &&
               std::count_if(page.received.begin(), page.received.end(), [](const Received& r) {
                   return r.message == plat::WM_LBUTTONUP;
               }) == 2;
    }));
    std::vector<uint32_t> messages;
    for (const Received& r : page.received)
        messages.push_back(r.message);
    // The second press arrives as the double click in place of a second button down. Both releases
    // still arrive.
    EXPECT_EQ(messages, (std::vector<uint32_t>{plat::WM_LBUTTONDOWN, plat::WM_LBUTTONUP,
                                               plat::WM_LBUTTONDBLCLK, plat::WM_LBUTTONUP}));
}

TEST_F(X11Display, TheShapeCutsThePageAndClicksOutsideItMissIt) {
    auto display = Open();
    ASSERT_TRUE(display);
    X11Page page(*display);
    // Only the left half of the page is the window.
    const CRegion half(RegionRect{0, 0, 100, 100});
    ASSERT_TRUE(plat::SetWindowShape(page.Top(), &half));
    ASSERT_TRUE(page.PumpUntil([&] {
        BitmapPtr shot = display->Capture(page.Top());
        return shot && At(*shot, 30, 30) == kRed;
    }));
    // The screen's (160, 50) is the page's (150, 40), outside the shape. The screen's (40, 100) is
    // the page's (30, 90), inside the shape but below the child, so the top level gets it.
    Xdotool({"mousemove", "160", "50", "click", "1"});
    Xdotool({"mousemove", "40", "100", "click", "1"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Top(), plat::WM_LBUTTONUP); }));
    // The first click fell outside the shape: only the second reached the page.
    int downs = 0;
    for (const Received& r : page.received) {
        if (r.message == plat::WM_LBUTTONDOWN) {
            ++downs;
            EXPECT_EQ(r.x, 30);
            EXPECT_EQ(r.y, 90);
        }
    }
    EXPECT_EQ(downs, 1);
}

TEST_F(X11Display, DraggingTheBackgroundMovesTheWindow) {
    auto display = Open();
    ASSERT_TRUE(display);
    X11Page page(*display);
    // A button down on the background starts the drag from inside the message, as a window would
    // when handling it.
    page.onMessage = [&](const Received& r) {
        if (r.window == page.Top() && r.message == plat::WM_LBUTTONDOWN) {
            EXPECT_TRUE(display->BeginWindowDrag(page.Top()));
        }
    };
    ASSERT_TRUE(page.PumpUntil([&] { return display->Capture(page.Top()) != nullptr; }));
    // The screen's (15, 15) is the page's (5, 5), on the blue background.
    Xdotool({"mousemove", "15", "15", "mousedown", "1"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Top(), plat::WM_ENTERSIZEMOVE); }));
    Xdotool({"mousemove", "45", "35"});
    Xdotool({"mousemove", "65", "45", "mouseup", "1"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Top(), plat::WM_EXITSIZEMOVE); }));
    // The pointer moved by (50, 30) from (15, 15) to (65, 45), so the top left goes from (10, 10)
    // to (60, 40) and the size stays 200 x 100.
    EXPECT_EQ(plat::GetWindowRect(page.Top()), (RegionRect{60, 40, 260, 140}));
    // The window is where the tree says: a click at the child's new place reaches it.
    Xdotool({"mousemove", "85", "65", "click", "1"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Child(), plat::WM_LBUTTONUP); }));
}

TEST_F(X11Display, AScaledScreenEnlargesPixelsShapeAndMouseAlike) {
    // The scale is forced to 2 through the variable, and the variable is set before the display is
    // opened.
    testenv::ScopedEnvironment scale("LAUNCHER_SCALE", "2");
    auto display = Open();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->Scale(), 2);
    X11Page page(*display);
    ASSERT_TRUE(page.PumpUntil([&] {
        BitmapPtr shot = display->Capture(page.Top());
        return shot && At(*shot, 60, 60) == kRed;
    }));
    // Every size doubles: the 200 x 100 page is captured at 400 x 200, and the child covers (40,
    // 40) to (160, 120) in pixels.
    BitmapPtr shot = display->Capture(page.Top());
    EXPECT_EQ(shot->Width(), 400);
    EXPECT_EQ(shot->Height(), 200);
    EXPECT_EQ(At(*shot, 159, 119), kRed);
    EXPECT_EQ(At(*shot, 160, 120), kBlue);
    // The page is at (20, 20) on the screen; the screen's (20 + 2 * 25, 20 + 2 * 30) is the
    // child's (5, 10).
    Xdotool({"mousemove", "70", "80", "click", "1"});
    ASSERT_TRUE(page.PumpUntil([&] { return page.Got(page.Child(), plat::WM_LBUTTONUP); }));
    EXPECT_EQ(page.received.front().x, 5);
    EXPECT_EQ(page.received.front().y, 10);
}

TEST_F(X11Display, TextCopiedInOneProgramIsPastedInAnother) {
    auto display = Open();
    ASSERT_TRUE(display);
    X11Page page(*display);
    // The text includes a non-ASCII letter, so a round trip that kept only ASCII would fail.
    display->SetClipboardText(L"Demo Quest \u00e9dition");
    EXPECT_EQ(display->ClipboardText(), L"Demo Quest \u00e9dition");
    // Another connection asks; this one must keep answering while it waits.
    const std::string name = server_->Name();
    // The second connection runs on its own thread. This thread must keep pumping so its display
    // can answer the request for the clipboard.
    auto pasted = std::async(std::launch::async, [name] {
        std::string error;
        auto other = plat::CX11Display::Open(&error, name.c_str());
        if (!other)
            return std::wstring(L"(no display: ") + std::wstring(error.begin(), error.end()) + L")";
        plat::WindowOptions options;
        options.topLevel = false;
        other->CreateTopLevel(
            options,
            [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; },
            {0, 0, 10, 10});
        return other->ClipboardText();
    });
    ASSERT_TRUE(page.PumpUntil([&] {
        // A zero wait only polls the future's state, so the loop keeps pumping until the paste is
        // done.
        return pasted.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(pasted.get(), L"Demo Quest \u00e9dition");
}

TEST(DisplayScale, ComesFromTheScreenDensityOrASetting) {
    struct Case {
        std::optional<double> dpi;
        int32_t scale;
    };
    // The cases fix the mapping: no density gives 1; 96 gives 1 and 192 gives 2; 144 is 1.5 times
    // 96 and still gives 1; 290 gives 3; and a very high density is capped at the maximum.
    for (const Case& c : std::vector<Case>{{std::nullopt, 1},
                                           {72.0, 1},
                                           {96.0, 1},
                                           {144.0, 1},
                                           {192.0, 2},
                                           {290.0, 3},
                                           {5000.0, plat::kMaxDisplayScale}}) {
        EXPECT_EQ(plat::ScaleFromDpi(c.dpi), c.scale) << (c.dpi ? *c.dpi : -1);
    }
    // The Xft.dpi line is found among other resources, with a tab or a blank after the colon, and
    // a fraction is kept. A value that is not a number, or a missing line, gives nothing.
    EXPECT_EQ(plat::DpiFromResources("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0);
    EXPECT_EQ(plat::DpiFromResources("Xft.dpi: 120.5"), 120.5);
    EXPECT_EQ(plat::DpiFromResources("Xft.dpi:\tlarge\n"), std::nullopt);
    EXPECT_EQ(plat::DpiFromResources("Xft.antialias:\t1\n"), std::nullopt);
    // Only a plain number is taken. Zero, nine, trailing text and a missing variable all give
    // nothing.
    EXPECT_EQ(plat::ScaleFromVariable("2"), 2);
    EXPECT_EQ(plat::ScaleFromVariable("0"), std::nullopt);
    EXPECT_EQ(plat::ScaleFromVariable("9"), std::nullopt);
    EXPECT_EQ(plat::ScaleFromVariable("2x"), std::nullopt);
    EXPECT_EQ(plat::ScaleFromVariable(nullptr), std::nullopt);
}

}  // namespace
