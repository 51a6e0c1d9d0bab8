#pragma once
// The arithmetic of the skinned scroll bar and the list it scrolls, as pure functions. Every
// result is clamped to its valid range; nothing divides by zero or overflows, whatever the
// counts (an empty list, one row, a thumb longer than its track).
#include <cstdint>

// A vertical scroll bar's track and range: the thumb travels from trackTop down by
// trackHeight - thumbHeight pixels while the position goes from minimum to maximum.
struct ScrollTrack {
    int32_t trackTop = 0;
    int32_t trackHeight = 0;
    int32_t thumbHeight = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// Pixels the thumb can move; 0 when the track is not longer than the thumb.
int32_t ThumbTravel(const ScrollTrack& track);
// The position held within minimum..maximum (a range given upside down counts as empty).
int32_t ClampScrollPosition(const ScrollTrack& track, int32_t position);
// Top of the thumb for a position: trackTop + (position - minimum) * travel / range, with a range
// of 1 when minimum and maximum are equal. Without travel the thumb stays at the track's top.
int32_t ThumbTopForPosition(const ScrollTrack& track, int32_t position);
// A dragged thumb's top held within the track.
int32_t ClampThumbTop(const ScrollTrack& track, int32_t thumbTop);
// The position of a thumb top: ((top - trackTop) * 100 / travel) * range / 100 + minimum, so a
// drag moves in whole-percent steps; the minimum without travel.
int32_t PositionForThumbTop(const ScrollTrack& track, int32_t thumbTop);

// The last first-visible line of a list: item count - rows per page, never below 0.
int32_t MaxTopLine(int32_t itemCount, int32_t rowsPerPage);
// Rows that fit wholly in a height; 0 for a non-positive height.
int32_t RowsPerPage(int32_t clientHeight, int32_t rowHeight);

// Scroll requests (low word of WM_VSCROLL's wParam).
enum class ScrollRequest : uint16_t {
    kLineUp = 0,
    kLineDown = 1,
    kPageUp = 2,
    kPageDown = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kTop = 6,
    kBottom = 7,
    kEndScroll = 8,
};

// The list's first visible line after a scroll request (`position` is the thumb's position for
// kThumbPosition and kThumbTrack), held within 0..MaxTopLine. Unknown requests and kEndScroll
// keep `top`.
int32_t TopLineAfterScroll(uint16_t request, int32_t position, int32_t top, int32_t itemCount,
                           int32_t rowsPerPage);
// The first visible line after a navigation key of the list (Page Up, Page Down, Home, End, Up,
// Down); other keys keep `top`.
int32_t TopLineAfterKey(uint32_t key, int32_t top, int32_t itemCount, int32_t rowsPerPage);
// The first visible line after a wheel turn: up by 3 lines for a positive delta, down by 3 for
// any other.
int32_t TopLineAfterWheel(int32_t delta, int32_t top, int32_t itemCount, int32_t rowsPerPage);
