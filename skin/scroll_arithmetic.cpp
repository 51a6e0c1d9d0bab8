/*
 * Pure functions that map a scroll bar's position to the thumb's pixels and back, and compute a
 * list's first visible line after a scroll request, a key or a wheel turn. All arithmetic runs in
 * int64 and narrows back through Clamp64, so int32 extremes cannot wrap. Range supplies a divisor
 * that is never zero, and ThumbTravel a travel that is never negative. The list functions end in
 * HoldTop, which keeps the first line within 0..MaxTopLine.
 */
#include "skin/scroll_arithmetic.h"

#include <algorithm>

#include "window_system/input_messages.h"

namespace {

// Lines one wheel notch moves.
constexpr int32_t kWheelLines = 3;

int32_t Clamp64(int64_t value, int64_t low, int64_t high) {
    // std::clamp requires low not to exceed high, so high is raised to low when it is smaller: low
    // 5 and high 2 give 5.
    return int32_t(std::clamp(value, low, std::max(low, high)));
}

int64_t Range(const ScrollTrack& track) {
    const int64_t range = int64_t(track.maximum) - track.minimum;
    // A range of 0 or less becomes 1, so dividing by it is always defined.
    return range <= 0 ? 1 : range;
}

int32_t HoldTop(int64_t top, int32_t itemCount, int32_t rowsPerPage) {
    return Clamp64(top, 0, MaxTopLine(itemCount, rowsPerPage));
}

}  // namespace

int32_t ThumbTravel(const ScrollTrack& track) {
    // A 100-pixel track with a 30-pixel thumb gives a travel of 70; with a 120-pixel thumb it
    // gives 0.
    return Clamp64(int64_t(track.trackHeight) - track.thumbHeight, 0, INT32_MAX);
}

int32_t ClampScrollPosition(const ScrollTrack& track, int32_t position) {
    return Clamp64(position, track.minimum, track.maximum);
}

int32_t ThumbTopForPosition(const ScrollTrack& track, int32_t position) {
    const int64_t offset = int64_t(ClampScrollPosition(track, position)) - track.minimum;
    // With trackTop 10, travel 70, minimum 0, maximum 200 and position 100, the top is 10 +
    // 100*70/200 = 45.
    const int64_t top = track.trackTop + offset * ThumbTravel(track) / Range(track);
    return Clamp64(top, INT32_MIN, INT32_MAX);
}

int32_t ClampThumbTop(const ScrollTrack& track, int32_t thumbTop) {
    return Clamp64(thumbTop, track.trackTop, int64_t(track.trackTop) + ThumbTravel(track));
}

int32_t PositionForThumbTop(const ScrollTrack& track, int32_t thumbTop) {
    const int32_t travel = ThumbTravel(track);
    if (travel == 0)
        return ClampScrollPosition(track, track.minimum);
    const int64_t offset = int64_t(ClampThumbTop(track, thumbTop)) - track.trackTop;
    // Integer division truncates: an offset of 1 out of a travel of 70 gives 1 percent, which
    // gives position 2 when the range is 200.
    const int64_t percent = offset * 100 / travel;
    return ClampScrollPosition(
        track, Clamp64(percent * Range(track) / 100 + track.minimum, INT32_MIN, INT32_MAX));
}

int32_t MaxTopLine(int32_t itemCount, int32_t rowsPerPage) {
    // A negative page counts as 0. 10 items with 4 rows give 6, and 3 items with 4 rows give 0.
    return Clamp64(int64_t(itemCount) - std::max(rowsPerPage, 0), 0, INT32_MAX);
}

int32_t RowsPerPage(int32_t clientHeight, int32_t rowHeight) {
    if (clientHeight <= 0 || rowHeight <= 0)
        return 0;
    // Integer division drops a partly visible last row: a height of 100 with rows of 16 gives 6.
    return clientHeight / rowHeight;
}

int32_t TopLineAfterScroll(uint16_t request, int32_t position, int32_t top, int32_t itemCount,
                           int32_t rowsPerPage) {
    // Held in int64 so that top plus or minus a page cannot overflow before HoldTop clamps it.
    int64_t next = top;
    switch (request) {
        case uint16_t(ScrollRequest::kLineUp):
            next = int64_t(top) - 1;
            break;
        case uint16_t(ScrollRequest::kLineDown):
            next = int64_t(top) + 1;
            break;
        case uint16_t(ScrollRequest::kPageUp):
            next = int64_t(top) - rowsPerPage;
            break;
        case uint16_t(ScrollRequest::kPageDown):
            next = int64_t(top) + rowsPerPage;
            break;
        case uint16_t(ScrollRequest::kThumbPosition):
        case uint16_t(ScrollRequest::kThumbTrack):
            // The thumb position is taken directly as the new top line and is then clamped like
            // any other result.
            next = position;
            break;
        case uint16_t(ScrollRequest::kTop):
            next = 0;
            break;
        case uint16_t(ScrollRequest::kBottom):
            next = MaxTopLine(itemCount, rowsPerPage);
            break;
        default:
            break;
    }
    return HoldTop(next, itemCount, rowsPerPage);
}

int32_t TopLineAfterKey(uint32_t key, int32_t top, int32_t itemCount, int32_t rowsPerPage) {
    int64_t next = top;
    switch (key) {
        case plat::VK_PRIOR:
            next = int64_t(top) - rowsPerPage;
            break;
        case plat::VK_NEXT:
            next = int64_t(top) + rowsPerPage;
            break;
        case plat::VK_HOME:
            next = 0;
            break;
        case plat::VK_END:
            next = MaxTopLine(itemCount, rowsPerPage);
            break;
        case plat::VK_UP:
            next = int64_t(top) - 1;
            break;
        case plat::VK_DOWN:
            next = int64_t(top) + 1;
            break;
        default:
            break;
    }
    return HoldTop(next, itemCount, rowsPerPage);
}

int32_t TopLineAfterWheel(int32_t delta, int32_t top, int32_t itemCount, int32_t rowsPerPage) {
    // A delta of 0 counts as a downward turn.
    const int64_t step = delta > 0 ? -kWheelLines : kWheelLines;
    return HoldTop(int64_t(top) + step, itemCount, rowsPerPage);
}
