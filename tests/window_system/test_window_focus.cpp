// Keyboard input of the window tree on the offscreen backend: focus, Tab order, Enter and
// Escape as the dialog's default and cancel actions, and typed text.
#include <gtest/gtest.h>

#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace {

[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using namespace testenv;

constexpr intptr_t kButton = plat::DLGC_UNDEFPUSHBUTTON;

// Creation order A, B, C, D, P(E), F; D is created first among the visible stops after a panel.
void BuildForm(OffscreenPage& page) {
    page.Add(ChildLayout('A', {0, 0, 2, 2}).Id(10).TabStop().DialogCode(kButton));
    page.Add(ChildLayout('B', {2, 0, 4, 2}).Id(11).TabStop().Disabled());
    page.Add(ChildLayout('C', {4, 0, 6, 2}).Id(12));  // no tab stop
    page.Add(ChildLayout('D', {6, 0, 8, 2}).Id(13).TabStop().Hidden());
    const plat::WindowHandle panel = page.Add(ChildLayout('P', {0, 2, 8, 6}).Id(14));
    page.Add(ChildLayout('E', {0, 0, 4, 4})
                 .Id(15)
                 .TabStop()
                 .Parent(panel)
                 .DialogCode(plat::DLGC_WANTALLKEYS));
    page.Add(ChildLayout('F', {8, 0, 10, 2}).Id(16).TabStop().DialogCode(kButton));
}

std::string TabWalk(OffscreenPage& page, int presses, intptr_t modifiers) {
    std::string walk;
    for (int i = 0; i < presses; ++i) {
        page.Backend().Key(page.Top(), plat::VK_TAB, modifiers);
        walk += page.LetterOf(plat::GetFocus());
    }
    return walk;
}

TEST(WindowFocus, TabVisitsEnabledVisibleTabStopsInCreationOrder) {
    OffscreenPage page({0, 0, 10, 6});
    BuildForm(page);
    // Restacking does not change the order.
    plat::SetWindowZOrder(page.Window('A'), plat::ZOrder::kTop);
    EXPECT_EQ(TabWalk(page, 4, 0), "AEFA");
    EXPECT_EQ(TabWalk(page, 4, plat::kKeyShift), "FEAF");

    plat::ShowWindow(page.Window('D'), true);
    plat::EnableWindow(page.Window('B'), true);
    plat::ShowWindow(page.Window('P'), false);
    ASSERT_TRUE(plat::SetFocus(plat::kNoWindow));
    EXPECT_EQ(TabWalk(page, 5, 0), "ABDFA");
}

TEST(WindowFocus, ATabStopClearedLaterIsPassedByAndSetAgainIsVisited) {
    OffscreenPage page({0, 0, 10, 6});
    BuildForm(page);
    ASSERT_TRUE(plat::SetWindowTabStop(page.Window('E'), false));
    // C never was a stop; it becomes one where its creation puts it.
    ASSERT_TRUE(plat::SetWindowTabStop(page.Window('C'), true));
    EXPECT_EQ(TabWalk(page, 4, 0), "ACFA");
    ASSERT_TRUE(plat::SetWindowTabStop(page.Window('E'), true));
    EXPECT_EQ(TabWalk(page, 4, 0), "CEFA");
    EXPECT_FALSE(plat::SetWindowTabStop(plat::kNoWindow, true));
}

TEST(WindowFocus, FocusCuesComeWithTabAndGoWithAMousePress) {
    OffscreenPage page({0, 0, 10, 6});
    BuildForm(page);
    // A press first: whatever an earlier test left, the cues are off now.
    ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 9, 5));
    ASSERT_TRUE(page.Backend().MouseUp(page.Top(), 9, 5));
    EXPECT_FALSE(plat::FocusCuesShown());
    // Neither a focus set by the program nor other keys turn them on.
    ASSERT_TRUE(plat::SetFocus(page.Window('A')));
    page.Backend().Key(page.Top(), plat::VK_SPACE);
    EXPECT_FALSE(plat::FocusCuesShown());

    // The window gaining the focus is redrawn to show its cue; a press anywhere redraws it
    // without. E is at (0, 2)-(4, 6) in the top level.
    page.Backend().Update(page.Top());
    page.Backend().Key(page.Top(), plat::VK_TAB);
    ASSERT_EQ(plat::GetFocus(), page.Window('E'));
    EXPECT_TRUE(plat::FocusCuesShown());
    EXPECT_EQ(page.Backend().Update(page.Top()).Rects(), (std::vector<RegionRect>{{0, 2, 4, 6}}));
    ASSERT_TRUE(page.Backend().MouseDown(page.Top(), 9, 5));
    EXPECT_FALSE(plat::FocusCuesShown());
    EXPECT_EQ(page.Backend().Update(page.Top()).Rects(), (std::vector<RegionRect>{{0, 2, 4, 6}}));
    ASSERT_TRUE(page.Backend().MouseUp(page.Top(), 9, 5));
}

TEST(WindowFocus, FocusChangesAreAnnouncedLoserFirst) {
    OffscreenPage page({0, 0, 10, 6});
    BuildForm(page);
    const plat::WindowHandle a = page.Window('A');
    const plat::WindowHandle f = page.Window('F');
    ASSERT_TRUE(plat::SetFocus(a));
    page.ClearEvents();
    ASSERT_TRUE(plat::SetFocus(f));
    const auto events = page.EventsOf({plat::WM_KILLFOCUS, plat::WM_SETFOCUS});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, a);
    EXPECT_EQ(events[0].message, plat::WM_KILLFOCUS);
    EXPECT_EQ(events[0].wParam, f);
    EXPECT_EQ(events[1].window, f);
    EXPECT_EQ(events[1].message, plat::WM_SETFOCUS);
    EXPECT_EQ(events[1].wParam, a);

    // Disabled or hidden windows cannot take it; the focus stays.
    EXPECT_FALSE(plat::SetFocus(page.Window('B')));
    EXPECT_FALSE(plat::SetFocus(page.Window('D')));
    EXPECT_EQ(plat::GetFocus(), f);
}

TEST(WindowFocus, FocusLeavesAWindowThatIsDisabledHiddenOrDestroyed) {
    const std::vector<std::pair<const char*, std::function<void(plat::WindowHandle)>>> endings = {
        {"disabled", [](plat::WindowHandle w) { plat::EnableWindow(w, false); }},
        {"hidden", [](plat::WindowHandle w) { plat::ShowWindow(w, false); }},
        {"parent hidden",
         [](plat::WindowHandle w) { plat::ShowWindow(plat::GetParent(w), false); }},
        {"destroyed", [](plat::WindowHandle w) { plat::DestroyWindow(w); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        OffscreenPage page({0, 0, 10, 6});
        BuildForm(page);
        const plat::WindowHandle e = page.Window('E');
        ASSERT_TRUE(plat::SetFocus(e));
        end(e);
        EXPECT_EQ(plat::GetFocus(), page.Top());
        // Keys now go to the top level, never to the window that lost the focus.
        page.ClearEvents();
        page.Backend().Key(page.Top(), 'Z');
        const auto keys = page.EventsOf({plat::WM_KEYDOWN});
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].window, page.Top());
    }
}

TEST(WindowFocus, EnterAndEscapeBecomeTheDialogsDefaultAndCancelActions) {
    struct Case {
        const char* name;
        char focus;  // '-' for none
        uint32_t key;
        // What the top level receives as WM_COMMAND (identifier, sender) or, when the focused
        // window keeps the key, the window that gets WM_KEYDOWN.
        int32_t commandId;
        char keyReceiver;
    };
    const Case cases[] = {
        {"Enter without focus is the default action", '-', plat::VK_RETURN, plat::IDOK, '-'},
        {"Enter on a push button clicks it", 'A', plat::VK_RETURN, 10, '-'},
        {"Escape on a push button cancels", 'A', plat::VK_ESCAPE, plat::IDCANCEL, '-'},
        {"Enter in a window that wants every key", 'E', plat::VK_RETURN, -1, 'E'},
        {"Escape in a window that wants every key", 'E', plat::VK_ESCAPE, -1, 'E'},
        {"Escape without focus", '-', plat::VK_ESCAPE, plat::IDCANCEL, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenPage page({0, 0, 10, 6});
        BuildForm(page);
        if (c.focus != '-') {
            ASSERT_TRUE(plat::SetFocus(page.Window(c.focus)));
        }
        page.ClearEvents();
        ASSERT_TRUE(page.Backend().Key(page.Top(), c.key));
        const auto commands = page.EventsOf({plat::WM_COMMAND});
        const auto keys = page.EventsOf({plat::WM_KEYDOWN});
        if (c.commandId >= 0) {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].window, page.Top());
            EXPECT_EQ(commands[0].wParam, plat::MakeCommandParam(uint16_t(c.commandId), 0));
            EXPECT_TRUE(keys.empty());
        } else {
            EXPECT_TRUE(commands.empty());
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(page.LetterOf(keys[0].window), c.keyReceiver);
            EXPECT_EQ(keys[0].wParam, c.key);
        }
    }
}

// A button disabled while it holds the focus must not be clicked by Enter.
TEST(WindowFocus, EnterNeverClicksADisabledButton) {
    OffscreenPage page({0, 0, 10, 6});
    BuildForm(page);
    const plat::WindowHandle f = page.Window('F');
    ASSERT_TRUE(plat::SetFocus(f));
    // The button disables itself while it answers which keys it wants (a click in progress).
    page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
        if (e.window == f && e.message == plat::WM_GETDLGCODE) {
            plat::EnableWindow(f, false);
            return kButton;
        }
        return std::nullopt;
    };
    page.Backend().Key(page.Top(), plat::VK_RETURN);
    const auto commands = page.EventsOf({plat::WM_COMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, plat::MakeCommandParam(plat::IDOK, 0));
}

TEST(WindowFocus, TabStaysInAWindowThatWantsIt) {
    OffscreenPage page({0, 0, 10, 6});
    BuildForm(page);
    const plat::WindowHandle c = page.Window('C');
    page.onMessage = [&](const WindowEvent& e) -> std::optional<intptr_t> {
        if (e.window == c && e.message == plat::WM_GETDLGCODE)
            return plat::DLGC_WANTTAB;
        return std::nullopt;
    };
    ASSERT_TRUE(plat::SetFocus(c));
    page.Backend().Key(page.Top(), plat::VK_TAB, plat::kKeyShift);
    EXPECT_EQ(plat::GetFocus(), c);
    const auto keys = page.EventsOf({plat::WM_KEYDOWN, plat::WM_KEYUP});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].window, c);
    EXPECT_EQ(keys[0].wParam, plat::VK_TAB);
    EXPECT_EQ(keys[0].lParam, plat::kKeyShift);
}

TEST(WindowFocus, TextArrivesAsCodePointsOrNotAtAll) {
    struct Case {
        const char* name;
        std::string utf8;
        bool accepted;
        std::vector<uintptr_t> chars;
    };
    const std::vector<Case> cases = {
        {"ASCII", "ab", true, {'a', 'b'}},
        {"two, three and four bytes",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         true,
         {0xE9, 0x20AC, 0x1F600}},
        {"empty", "", true, {}},
        {"cut sequence", "a\xE2\x82", false, {}},
        {"stray continuation byte", "a\x80", false, {}},
        {"overlong slash", "\xC0\xAF", false, {}},
        {"surrogate", "\xED\xA0\x80", false, {}},
        {"control character", "a\tb", false, {}},
        {"delete", "\x7F", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenPage page({0, 0, 10, 6});
        BuildForm(page);
        ASSERT_TRUE(plat::SetFocus(page.Window('E')));
        EXPECT_EQ(page.Backend().Text(page.Top(), c.utf8), c.accepted);
        std::vector<uintptr_t> received;
        for (const WindowEvent& e : page.EventsOf({plat::WM_CHAR})) {
            EXPECT_EQ(page.LetterOf(e.window), 'E');
            received.push_back(e.wParam);
        }
        EXPECT_EQ(received, c.chars);
    }
}

}  // namespace
