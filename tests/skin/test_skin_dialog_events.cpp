// The dialog's events: control commands to the listener, the logic object's hooks, dragging by
// the background and the animation timer.
#include <gtest/gtest.h>

#include <algorithm>

#include "skin/skin_dialog.h"
#include "tests/skin/skin_dialog_fixture.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window_tree.h"

namespace skintest {
namespace {

class SkinDialogEvents : public SkinDialogFixture {
protected:
    // Page 1 is 60 x 40 opaque red and page 2 is 30 x 20 opaque blue.
    void SetUp() override {
        archive_.Put("theme\\p1.png", SolidPng(60, 40, {200, 0, 0, 255}));
        archive_.Put("theme\\p2.png", SolidPng(30, 20, {0, 0, 200, 255}));
    }

    // Two pages; page 1 holds buttons, a combo box and sprite ranges.
    bool CreateWithControls(const std::string& animation = "") {
        // On page 1, agree is 12348 at (40, 5) to (50, 15), and no_such_name sits just below it
        // with no identifier of its own. Of the sprite ranges, the wait range 12367 has frames,
        // the error range 12406 has none and the hide range 12366 is hidden. The plain sprite
        // 12425 is not a range, and page 2's range is 12411.
        return Create(Theme(R"(
            <step num="1" img="p1.png">
              <button func="agree" pt="40,5" size="10,10"/>
              <button func="no_such_name" pt="40,20" size="10,10"/>
              <combobox func="language" pt="0,30" size="10,5"/>
              <spriteRange func="single_install_spriterange_wait" pt="20,20" size="5,5"
                           frames="1"/>
              <spriteRange func="mblistbox_sprite_error" pt="30,20" size="5,5"/>
              <spriteRange func="single_install_sprite_hide" visible="0" frames="1"/>
              <sprite func="caption" pt="0,0" size="5,5"/>
            </step>
            <step num="2" img="p2.png">
              <spriteRange func="progress_info" frames="1"/>
            </step>)",
                            R"(<region/>)", animation));
    }

    // Page 1 in a shown window.
    void ShowPageOne(const std::string& animation = "") {
        // The ASSERTs in this void helper only end the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(CreateWithControls(animation));
        ASSERT_TRUE(dialog_->ShowForm(1, 0));
        plat::ShowWindow(Window(), true);
    }
};

TEST_F(SkinDialogEvents, CommandsReachTheListenerOrGoBackToTheControl) {
    ASSERT_TRUE(CreateWithControls());
    TestControl* combo = Control(12370);
    ASSERT_NE(combo, nullptr);
    const intptr_t comboWindow = intptr_t(WindowOf(combo));
    // Traced: agree's id reaches the listener as is; IDOK and IDCANCEL both become 12345; 0xFFFF
    // passes through. A combo notice with code 1 goes to the listener as a selection, and code 5
    // goes back to the combo as message 0x2111 with the same wParam.
    const struct {
        uint16_t id;
        uint16_t code;
        intptr_t from;
        std::vector<int32_t> clicks;
        std::vector<uintptr_t> selections;
        std::vector<std::pair<uint32_t, uintptr_t>> reflected;
    } cases[] = {
        {12348, 0, 0, {12348}, {}, {}},
        {plat::IDOK, 0, 0, {12345}, {}, {}},
        {plat::IDCANCEL, 0, 0, {12345}, {}, {}},
        {0xFFFF, 0, 0, {0xFFFF}, {}, {}},
        {12370, 1, comboWindow, {}, {plat::MakeCommandParam(12370, 1)}, {}},
        {12370, 5, comboWindow, {}, {}, {{0x2111, plat::MakeCommandParam(12370, 5)}}},
        // Nobody to reflect to: dropped.
        {12370, 5, 0, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The records are cleared per case so that each expectation sees only its own message.
        listener_.clicks.clear();
        listener_.selections.clear();
        combo->reflected.clear();
        plat::SendMessage(Window(), plat::WM_COMMAND, plat::MakeCommandParam(c.id, c.code), c.from);
        EXPECT_EQ(listener_.clicks, c.clicks) << c.id << "/" << c.code;
        EXPECT_EQ(listener_.selections, c.selections) << c.id << "/" << c.code;
        EXPECT_EQ(combo->reflected, c.reflected) << c.id << "/" << c.code;
    }
}

TEST_F(SkinDialogEvents, KeyboardAndMouseProduceTheirIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(ShowPageOne());

    // Page 1 marks no default button, so Escape and Enter both ask to close with 12345.
    backend_.Key(Window(), plat::VK_ESCAPE);
    backend_.Key(Window(), plat::VK_RETURN);
    // A click on a button whose name has no identifier arrives with 0xFFFF.
    backend_.MouseDown(Window(), 45, 25);
    backend_.MouseUp(Window(), 45, 25);
    backend_.MouseDown(Window(), 45, 10);
    backend_.MouseUp(Window(), 45, 10);
    // Closing from the desktop asks as the close button does; the window stays.
    plat::SendMessage(Window(), plat::WM_CLOSE, 0, 0);
    // Two clicks arrive in the order pressed: no_such_name as 0xFFFF, then agree; a click on a
    // control starts no drag.
    EXPECT_EQ(listener_.clicks, (std::vector<int32_t>{12345, 12345, 0xFFFF, 12348, 12345}));
    EXPECT_TRUE(plat::IsWindow(Window()));
    EXPECT_EQ(backend_.DraggedWindow(), plat::kNoWindow);
}

TEST_F(SkinDialogEvents, PrivateMessagesAndTimersGoToTheHooksFirst) {
    std::vector<uint32_t> hooked;
    std::vector<uintptr_t> timers;
    bool consumeTimers = true;
    ASSERT_TRUE(CreateWithControls(R"(<animation use="1" timerElapse="10"/>)"));
    // Every hooked message is answered with 7, so a hooked message is told from an unhooked one
    // (answered 0) by the reply.
    dialog_->SetMessageHook([&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        hooked.push_back(message);
        return 7;
    });
    dialog_->SetTimerHook([&](uintptr_t id) {
        timers.push_back(id);
        return consumeTimers;
    });
    const struct {
        uint32_t message;
        bool hooked;
    } cases[] = {
        {2323, false}, {2324, true},  {2574, true},
        {2824, true},  {2825, false}, {plat::WM_COPYDATA, true},
    };
    for (const auto& c : cases) {
        hooked.clear();
        const intptr_t answer = plat::SendMessage(Window(), c.message, 1, 2);
        EXPECT_EQ(hooked.size(), c.hooked ? 1u : 0u) << c.message;
        EXPECT_EQ(answer, c.hooked ? 7 : 0) << c.message;
    }

    ASSERT_TRUE(dialog_->ShowForm(1, 0));
    // Over 50 ms, timer 77 every 25 ms ticks twice and the 10 ms animation timer five times, and
    // the hook sees every tick.
    ASSERT_TRUE(plat::SetTimer(Window(), 77, 25));
    ASSERT_TRUE(backend_.AdvanceClock(50));
    EXPECT_EQ(std::count(timers.begin(), timers.end(), 77), 2);
    EXPECT_EQ(std::count(timers.begin(), timers.end(), kAnimationTimerId), 5);
    // The hook took every tick: nothing animated.
    EXPECT_EQ(dialog_->AnimationCounter(), 0);
    consumeTimers = false;
    ASSERT_TRUE(backend_.AdvanceClock(50));
    // Another timer the hook leaves is not an animation tick.
    EXPECT_EQ(dialog_->AnimationCounter(), 5 * 8);
}

TEST_F(SkinDialogEvents, AnimationTimerPeriodIsClamped) {
    const struct {
        const char* animation;
        // Traced: 3 is raised to 10, 60000 is lowered to 5000, 250 is kept, and a missing
        // timerElapse gives 10; use="0" or no animation element starts no timer.
        uint32_t period;  // 0: no timer
    } cases[] = {
        {R"(<animation use="1" timerElapse="3"/>)", 10},
        {R"(<animation use="1" timerElapse="60000"/>)", 5000},
        {R"(<animation use="1" timerElapse="250"/>)", 250},
        {R"(<animation use="1"/>)", 10},
        {R"(<animation use="0" timerElapse="20"/>)", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CreateWithControls(c.animation)) << c.animation;
        ASSERT_TRUE(dialog_->ShowForm(1, 0));
        TestControl* range = Control(12367);
        ASSERT_NE(range, nullptr);
        if (c.period == 0) {
            // 20000 ms is past the largest clamped period, so any timer would have fired by then.
            ASSERT_TRUE(backend_.AdvanceClock(20000));
            EXPECT_TRUE(range->counters.empty()) << c.animation;
            continue;
        }
        // One millisecond short of the period gives no tick; the next millisecond gives the first,
        // and a further period the second, at 8 and 16.
        ASSERT_TRUE(backend_.AdvanceClock(c.period - 1));
        EXPECT_TRUE(range->counters.empty()) << c.animation;
        ASSERT_TRUE(backend_.AdvanceClock(1));
        ASSERT_TRUE(backend_.AdvanceClock(c.period));
        EXPECT_EQ(range->counters, (std::vector<int32_t>{8, 16})) << c.animation;
    }
}

TEST_F(SkinDialogEvents, AnimationTickReachesVisibleSpriteRangesOfTheCurrentPage) {
    ASSERT_NO_FATAL_FAILURE(ShowPageOne(R"(<animation use="1" timerElapse="10"/>)"));
    TestControl* withFrames = Control(12367);
    TestControl* withoutFrames = Control(12406);
    TestControl* hidden = Control(12366);
    TestControl* otherPage = Control(12411);
    TestControl* sprite = Control(12425);
    ASSERT_TRUE(withFrames && withoutFrames && hidden && otherPage && sprite);

    // Taking the pending update first leaves only what the tick repaints for the next Update.
    backend_.Update(Window());
    ASSERT_TRUE(backend_.AdvanceClock(10));
    EXPECT_EQ(withFrames->counters, (std::vector<int32_t>{8}));
    EXPECT_EQ(withoutFrames->counters, (std::vector<int32_t>{8}));
    EXPECT_TRUE(hidden->counters.empty());
    EXPECT_TRUE(otherPage->counters.empty());
    EXPECT_TRUE(sprite->counters.empty());  // not a sprite range
    // Only the range with frames is repainted.
    EXPECT_EQ(backend_.Update(Window()).Rects(), (std::vector<RegionRect>{{20, 20, 25, 25}}));

    withFrames->SetVisible(false);
    ASSERT_TRUE(backend_.AdvanceClock(10));
    EXPECT_EQ(withoutFrames->counters, (std::vector<int32_t>{8, 16}));
    EXPECT_EQ(withFrames->counters, (std::vector<int32_t>{8}));
    // Only the range without frames still ticks, and it asks for no repaint.
    EXPECT_TRUE(backend_.Update(Window()).IsEmpty());
}

TEST_F(SkinDialogEvents, DraggingTheBackgroundMovesTheWindowAndNotAControl) {
    ASSERT_NO_FATAL_FAILURE(ShowPageOne());
    const RegionRect start = WindowRect();

    // On a control: a click, no drag.
    backend_.MouseDown(Window(), 45, 10);
    EXPECT_EQ(backend_.DraggedWindow(), plat::kNoWindow);
    backend_.MouseUp(Window(), 45, 10);

    backend_.MouseDown(Window(), 5, 10);
    EXPECT_EQ(backend_.DraggedWindow(), Window());
    // The first move shifts the window by (10, 5), which puts the mouse back at (5, 10) in the
    // window; the move to (8, 12) adds (3, 2), so the total is (13, 7).
    backend_.MouseMove(Window(), 15, 15);  // the window follows: the mouse is at (5, 10) again
    backend_.MouseMove(Window(), 8, 12);
    backend_.MouseUp(Window(), 5, 10);
    EXPECT_EQ(backend_.DraggedWindow(), plat::kNoWindow);
    // The drag produced no click; only the earlier press on agree reached the listener.
    EXPECT_EQ(WindowRect(),
              (RegionRect{start.left + 13, start.top + 7, start.right + 13, start.bottom + 7}));
    EXPECT_EQ(listener_.clicks, (std::vector<int32_t>{12348}));
}

TEST_F(SkinDialogEvents, PageSwitchDuringADragKeepsTheNewPageSize) {
    ASSERT_NO_FATAL_FAILURE(ShowPageOne());
    const RegionRect start = WindowRect();

    backend_.MouseDown(Window(), 5, 10);
    backend_.MouseMove(Window(), 10, 10);
    ASSERT_TRUE(dialog_->ShowForm(2, 0));
    // Moves of (5, 0) before the switch and (5, 3) after it give (10, 3), and the window keeps
    // page 2's 30 x 20 size.
    backend_.MouseMove(Window(), 10, 13);
    backend_.MouseUp(Window(), 5, 10);
    EXPECT_EQ(WindowRect(), (RegionRect{start.left + 10, start.top + 3, start.left + 10 + 30,
                                        start.top + 3 + 20}));
    // A later switch is not held by the finished drag.
    ASSERT_TRUE(dialog_->ShowForm(1, 0));
    // The finished drag no longer holds page 2's size, so page 1's width of 60 comes back.
    EXPECT_EQ(WindowRect().Width(), 60);

    // A move loop that puts back the size it started with is overruled when it ends.
    backend_.MouseDown(Window(), 5, 10);
    ASSERT_TRUE(dialog_->ShowForm(2, 0));
    const RegionRect moved = WindowRect();
    // The move loop still started from the 60 x 40 of page 1, and this resize puts that size back
    // inside it.
    ASSERT_TRUE(
        plat::MoveWindow(Window(), {moved.left, moved.top, moved.left + 60, moved.top + 40}));
    backend_.MouseUp(Window(), 5, 10);
    // Ending the drag restores the rectangle page 2 had, not the resize made during the loop.
    EXPECT_EQ(WindowRect(), moved);
}

}  // namespace
}  // namespace skintest
