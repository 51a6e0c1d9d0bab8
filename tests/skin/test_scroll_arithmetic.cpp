/*
 * Checks the scroll helpers as plain arithmetic: a position mapped to a thumb top on a track and a
 * dragged thumb top mapped back to a position, the top line of a list after scroll requests, keys
 * and wheel turns, and how many whole rows fit a height. Every result is held inside its range,
 * and ranges as wide as int32 must not overflow.
 */
#include "skin/scroll_arithmetic.h"

#include <gtest/gtest.h>

#include <climits>

#include "window_system/input_messages.h"

namespace {

TEST(ScrollArithmetic, ThumbFollowsThePositionAndThePositionTheThumb) {
    // The ScrollTrack values are track top, track height, thumb height, minimum and maximum, as
    // the note on the first cases reads.
    struct Case {
        const char* name;
        ScrollTrack track;
        int32_t position;
        int32_t thumbTop;      // for the position
        int32_t dragTop;       // a thumb top dragged to
        int32_t dragPosition;  // the position it gives
    };
    // Track at 10, 50 high, thumb 10 high: 40 pixels of travel.
    const Case cases[] = {
        {"top", {10, 50, 10, 0, 20}, 0, 10, 10, 0},
        {"half way", {10, 50, 10, 0, 20}, 10, 30, 30, 10},
        {"bottom", {10, 50, 10, 0, 20}, 20, 50, 50, 20},
        {"whole-percent steps round down", {10, 50, 10, 0, 20}, 1, 12, 29, 9},
        {"position past the end is held", {10, 50, 10, 0, 20}, 99, 50, 90, 20},
        {"position before the start is held", {10, 50, 10, 0, 20}, -5, 10, -40, 0},
        {"minimum other than 0", {0, 100, 20, -5, 5}, 0, 40, 40, 0},
        {"empty range counts as 1", {10, 50, 10, 7, 7}, 7, 10, 50, 7},
        {"reversed range counts as empty", {10, 50, 10, 9, 3}, 5, 10, 50, 9},
        {"thumb as long as the track", {10, 50, 50, 0, 20}, 20, 10, 30, 0},
        {"thumb longer than the track", {10, 50, 80, 0, 20}, 20, 10, 30, 0},
        {"no track at all", {0, 0, 0, 0, 20}, 5, 0, 0, 0},
        {"huge range does not overflow",
         {0, 1000, 0, 0, INT32_MAX},
         INT32_MAX,
         1000,
         1000,
         INT32_MAX},
        {"huge negative minimum", {0, 1000, 0, INT32_MIN, INT32_MAX}, 0, 500, 1000, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A position maps linearly onto the travel: 10 of 0..20 is half of 40 px, so 10 + 20 = 30;
        // position 1 is 2 px, giving 12; a range of INT32_MIN..INT32_MAX puts 0 half way, at 500.
        EXPECT_EQ(ThumbTopForPosition(c.track, c.position), c.thumbTop);
        // The reverse rounds down: a thumb at 29 is 19 of 40 px, 9.5 steps of 20, so 9. When the
        // thumb fills the track there is no travel and any drag gives the minimum.
        EXPECT_EQ(PositionForThumbTop(c.track, c.dragTop), c.dragPosition);
    }
}

TEST(ScrollArithmetic, ListTopAfterRequestsKeysAndWheelStaysWithinTheLines) {
    constexpr uint16_t kLineUp = uint16_t(ScrollRequest::kLineUp);
    constexpr uint16_t kLineDown = uint16_t(ScrollRequest::kLineDown);
    constexpr uint16_t kPageUp = uint16_t(ScrollRequest::kPageUp);
    constexpr uint16_t kPageDown = uint16_t(ScrollRequest::kPageDown);
    constexpr uint16_t kThumbTrack = uint16_t(ScrollRequest::kThumbTrack);
    constexpr uint16_t kThumbPosition = uint16_t(ScrollRequest::kThumbPosition);
    constexpr uint16_t kBottom = uint16_t(ScrollRequest::kBottom);
    constexpr uint16_t kTop = uint16_t(ScrollRequest::kTop);
    constexpr uint16_t kEnd = uint16_t(ScrollRequest::kEndScroll);
    struct Case {
        const char* name;
        int32_t count, perPage, top;
        int32_t (*step)(int32_t top, int32_t count, int32_t perPage);
        int32_t expected;
    };
// Each macro makes a captureless lambda that fixes the request, key or wheel delta, and it
// converts to the plain function pointer in Case.
#define REQUEST(r, pos) \
    [](int32_t t, int32_t n, int32_t p) { return TopLineAfterScroll(r, pos, t, n, p); }
#define KEY(k) [](int32_t t, int32_t n, int32_t p) { return TopLineAfterKey(plat::k, t, n, p); }
#define WHEEL(d) [](int32_t t, int32_t n, int32_t p) { return TopLineAfterWheel(d, t, n, p); }
    // With 30 lines and 10 per page the last top line is 30 - 10 = 20, so every move is held in
    // 0..20. A wheel notch of -120 moves down 3, and page down from 3 gives 13. With INT32_MAX
    // lines and 1 per page, page down from INT32_MAX - 2 stops at INT32_MAX - 1 without
    // overflowing.
    const Case cases[] = {
        {"wheel down from 18 stops at 20", 30, 10, 18, WHEEL(-120), 20},
        {"wheel down moves 3", 30, 10, 5, WHEEL(-120), 8},
        {"a zero delta counts as down", 30, 10, 5, WHEEL(0), 8},
        {"wheel up stops at 0", 30, 10, 2, WHEEL(120), 0},
        {"wheel on an empty list", 0, 10, 0, WHEEL(-120), 0},
        {"wheel when every line fits", 4, 10, 0, WHEEL(-120), 0},
        {"line down at the last top", 30, 10, 20, REQUEST(kLineDown, 0), 20},
        {"line up at 0", 30, 10, 0, REQUEST(kLineUp, 0), 0},
        {"page down is held", 30, 10, 15, REQUEST(kPageDown, 0), 20},
        {"page up is held", 30, 10, 5, REQUEST(kPageUp, 0), 0},
        {"thumb track takes its position", 30, 10, 0, REQUEST(kThumbTrack, 10), 10},
        {"thumb position past the end is held", 30, 10, 0, REQUEST(kThumbPosition, 100), 20},
        {"thumb position below 0 is held", 30, 10, 4, REQUEST(kThumbPosition, -3), 0},
        {"bottom", 30, 10, 0, REQUEST(kBottom, 0), 20},
        {"top", 30, 10, 9, REQUEST(kTop, 0), 0},
        {"end-scroll changes nothing", 30, 10, 9, REQUEST(kEnd, 0), 9},
        {"a list shorter than one row", 5, 0, 0, REQUEST(kBottom, 0), 5},
        {"one line", 1, 10, 0, REQUEST(kPageDown, 0), 0},
        {"page down key", 30, 10, 3, KEY(VK_NEXT), 13},
        {"page up key", 30, 10, 3, KEY(VK_PRIOR), 0},
        {"end key", 30, 10, 0, KEY(VK_END), 20},
        {"end key when every line fits", 3, 10, 0, KEY(VK_END), 0},
        {"home key", 30, 10, 12, KEY(VK_HOME), 0},
        {"down key is held", 30, 10, 20, KEY(VK_DOWN), 20},
        {"up key", 30, 10, 12, KEY(VK_UP), 11},
        {"other keys keep the top", 30, 10, 12, KEY(VK_SPACE), 12},
        {"huge counts do not overflow", INT32_MAX, 1, INT32_MAX - 2, REQUEST(kPageDown, 0),
         INT32_MAX - 1},
    };
#undef REQUEST
#undef KEY
#undef WHEEL
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs its own step on its top, count and per-page values.
        EXPECT_EQ(c.step(c.top, c.count, c.perPage), c.expected);
    }
}

TEST(ScrollArithmetic, RowsPerPageCountsWholeRowsOnly) {
    // Whole rows only: 170/17 is 10, 169/17 rounds down to 9, and a zero row height or a negative
    // height gives 0.
    EXPECT_EQ(RowsPerPage(170, 17), 10);
    EXPECT_EQ(RowsPerPage(169, 17), 9);
    EXPECT_EQ(RowsPerPage(10, 17), 0);
    EXPECT_EQ(RowsPerPage(170, 0), 0);
    EXPECT_EQ(RowsPerPage(-5, 17), 0);
}

}  // namespace
