/*
 * Runs a combo box's drop-down as a popup window that is created once through the thread's
 * display, then moved, shown and hidden across openings. Open places the window in screen
 * coordinates by summing the anchor's ancestor rectangles, fixes rows_, first_ and highlighted_,
 * shows the window and takes the mouse capture. Proc turns mouse, wheel, key, command and capture
 * messages into Highlight, Choose or Close, all of which work on the shared open_, first_ and
 * highlighted_ state. Close releases the capture and notifies the owner. Choose calls the owner as
 * its very last step. Paint fills the border and background, then has the owner draw each visible
 * row inside its own clip.
 */
#include "plain_controls/list_popup.h"

#include <algorithm>
#include <optional>

#include "window_system/display.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace plat {

namespace {

// A window's rectangle on the screen: its parents' origins added up to the top level's.
std::optional<RegionRect> ScreenRectOf(WindowHandle window) {
    // The rectangle is relative to the parent, so each ancestor's left and top are added in turn.
    // Example: left 10 inside a parent at 100 inside a top level at 50 gives 160.
    std::optional<RegionRect> rect = GetWindowRect(window);
    if (!rect)
        return std::nullopt;
    for (WindowHandle parent = GetParent(window); parent != kNoWindow; parent = GetParent(parent)) {
        const std::optional<RegionRect> outer = GetWindowRect(parent);
        // If any ancestor's rectangle is unavailable the whole result fails, and Open then returns
        // false.
        if (!outer)
            return std::nullopt;
        rect->left += outer->left;
        rect->right += outer->left;
        rect->top += outer->top;
        rect->bottom += outer->top;
    }
    return rect;
}

}  // namespace

CListPopup::~CListPopup() {
    // open_ is cleared first so that a WM_DESTROY or WM_CAPTURECHANGED arriving during teardown
    // finds the list closed and does not call the owner.
    open_ = false;
    if (window_ != kNoWindow && IsWindow(window_)) {
        if (GetCapture() == window_)
            ReleaseCapture();
        DestroyWindow(window_);
    }
}

RegionRect CListPopup::ItemRect(int32_t index) const {
    const int32_t b = layout_.border;
    // Rows are laid out from first_. Example: border 1, height 20, first_ 3 and index 5 give top
    // 41; rows before first_ get a negative top.
    const int32_t top = b + (index - first_) * layout_.itemHeight;
    return {b, top, width_ - b, top + layout_.itemHeight};
}

bool CListPopup::Open(WindowHandle anchor, const ListPopupLayout& layout) {
    IDisplay* display = GetThreadDisplay();
    const std::optional<RegionRect> owner = ScreenRectOf(anchor);
    if (!display || !owner || layout.itemCount <= 0 || layout.itemHeight <= 0 ||
        owner->Width() <= 0)
        return false;
    // Reopening while already open first hides the list and reports OnListHidden. When closed,
    // this does nothing.
    Close();
    layout_ = layout;
    layout_.border = std::clamp(layout.border, 0, 16);
    width_ = owner->Width();

    // As many rows as asked for that fit below the owner, else above it when more fit there.
    const RegionRect work = display->WorkArea();
    // Asks for between one row and every item. A maxVisibleRows of 0 or less still asks for 1.
    const int64_t rowsWanted = std::clamp(layout.maxVisibleRows, 1, layout.itemCount);
    auto rowsIn = [&](int64_t space) {
        return std::clamp<int64_t>((space - 2 * layout_.border) / layout_.itemHeight, 0,
                                   rowsWanted);
    };
    // Example: border 1, item height 20 and 100 pixels below the owner give (100 - 2) / 20 = 4
    // rows, capped at rowsWanted.
    const int64_t below = rowsIn(int64_t(work.bottom) - owner->bottom);
    const int64_t above = rowsIn(int64_t(owner->top) - work.top);
    // The list opens above only when the rows do not all fit below and strictly more fit above; a
    // tie keeps it below.
    const bool placeAbove = below < rowsWanted && above > below;
    // At least one row is shown even when neither side has room, so the list may then reach past
    // the work area.
    rows_ = int32_t(std::max<int64_t>(1, placeAbove ? above : below));
    const int32_t height = rows_ * layout_.itemHeight + 2 * layout_.border;
    const int32_t top = placeAbove ? owner->top - height : owner->bottom;
    if (!EnsureWindow({owner->left, top, owner->right, top + height}))
        return false;

    highlighted_ =
        layout.highlighted >= 0 && layout.highlighted < layout.itemCount ? layout.highlighted : -1;
    // rows_ never exceeds itemCount, so the upper bound stays at or above 0. Example: 50 items, 10
    // rows and highlight 45 give first_ 40. A highlight of -1 gives 0.
    first_ = std::clamp(highlighted_, 0, layout_.itemCount - rows_);
    open_ = true;
    InvalidateRect(window_, nullptr);
    ShowWindow(window_, true);
    // Holding the capture routes clicks outside the list to Proc, where WM_LBUTTONDOWN closes it.
    SetCapture(window_);
    owner_.OnListShown();
    return true;
}

bool CListPopup::EnsureWindow(const RegionRect& bounds) {
    // The existing window is moved rather than recreated. After WM_DESTROY has reset window_, a
    // new one is made.
    if (window_ != kNoWindow && IsWindow(window_))
        return MoveWindow(window_, bounds);
    WindowOptions options;
    options.className = L"ComboLBox";
    options.topLevel = false;
    // The procedure and paint handler capture this, which is why the destructor destroys the
    // window before the object goes away.
    window_ = GetThreadDisplay()->CreateTopLevel(
        options,
        [this](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return Proc(window, message, wParam, lParam);
        },
        bounds, TopLevelKind::kPopup);
    if (window_ == kNoWindow)
        return false;
    SetWindowPaintHandler(window_, [this](gfx::CPainter& painter) { Paint(painter); });
    return true;
}

void CListPopup::Close() {
    if (!open_)
        return;
    // open_ is cleared before ReleaseCapture, so the resulting capture change does not close the
    // list again.
    open_ = false;
    if (GetCapture() == window_)
        ReleaseCapture();
    ShowWindow(window_, false);
    owner_.OnListHidden();
}

void CListPopup::Choose(int32_t index) {
    Close();
    owner_.OnListChosen(index);
}

void CListPopup::Highlight(int32_t index) {
    // Clamps the index, then scrolls just enough to show it. Example: 10 rows, first_ 0 and index
    // 12 give first_ 3.
    index = std::clamp(index, 0, layout_.itemCount - 1);
    if (index < first_)
        first_ = index;
    else if (index >= first_ + rows_)
        first_ = index - rows_ + 1;
    if (index != highlighted_) {
        highlighted_ = index;
        InvalidateRect(window_, nullptr);
    }
}

int32_t CListPopup::ItemAt(int32_t x, int32_t y) const {
    const int32_t b = layout_.border;
    // The right and lower edges are exclusive. Points in the border band or below the last row
    // give -1.
    if (x < b || x >= width_ - b || y < b || y >= b + rows_ * layout_.itemHeight)
        return -1;
    const int32_t index = first_ + (y - b) / layout_.itemHeight;
    return index < layout_.itemCount ? index : -1;
}

bool CListPopup::HandleKey(uint32_t key) {
    if (!open_)
        return false;
    switch (key) {
        case VK_UP:
            // Up with no highlight starts at item 0. From item 0, -1 is clamped back to 0.
            Highlight(highlighted_ < 0 ? 0 : highlighted_ - 1);
            return true;
        case VK_DOWN:
            Highlight(highlighted_ + 1);
            return true;
        case VK_PRIOR:
            // Page keys move by the number of visible rows, and Highlight clamps the result to the
            // items.
            Highlight(std::max(highlighted_, 0) - rows_);
            return true;
        case VK_NEXT:
            Highlight(std::max(highlighted_, 0) + rows_);
            return true;
        case VK_HOME:
            Highlight(0);
            return true;
        case VK_END:
            Highlight(layout_.itemCount - 1);
            return true;
        case VK_RETURN:
            // Enter without a highlighted row closes the list without a choice.
            if (highlighted_ >= 0)
                Choose(highlighted_);
            else
                Close();
            return true;
        case VK_ESCAPE:
            Close();
            return true;
        default:
            return false;
    }
}

intptr_t CListPopup::Proc(WindowHandle window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) {
    // Point coordinates are decoded for every message but only the mouse cases read them.
    const int32_t x = PointXFromParam(lParam);
    const int32_t y = PointYFromParam(lParam);
    switch (message) {
        case WM_MOUSEMOVE:
            if (open_) {
                const int32_t item = ItemAt(x, y);
                if (item >= 0)
                    Highlight(item);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // Because of the capture, clicks anywhere arrive here. Coordinates outside the list's
            // own size mean a click elsewhere.
            if (open_ && (x < 0 || y < 0 || x >= width_ ||
                          y >= rows_ * layout_.itemHeight + 2 * layout_.border))
                Close();
            return 0;
        case WM_LBUTTONUP:
            // Also the release of a press on the owner dragged into the list: that chooses too.
            if (open_) {
                const int32_t item = ItemAt(x, y);
                if (item >= 0)
                    Choose(item);
            }
            return 0;
        case WM_MOUSEWHEEL:
            if (open_) {
                // The wheel delta is the signed high word. Each message scrolls by one row
                // whatever its size, and the highlight stays put.
                const int32_t delta = int16_t(uint16_t(wParam >> 16));
                first_ = std::clamp(first_ + (delta > 0 ? -1 : 1), 0, layout_.itemCount - rows_);
                InvalidateRect(window_, nullptr);
            }
            return 0;
        case WM_KEYDOWN:
            HandleKey(uint32_t(wParam));
            return 0;
        case WM_COMMAND:
            // The display's dialog keys when the list itself has the keyboard.
            if ((wParam & 0xFFFF) == IDOK)
                HandleKey(VK_RETURN);
            else if ((wParam & 0xFFFF) == IDCANCEL)
                HandleKey(VK_ESCAPE);
            return 0;
        case WM_DESTROY:
            // Torn down from outside (the display went away): closed, and made anew next time.
            window_ = kNoWindow;
            if (open_) {
                open_ = false;
                owner_.OnListHidden();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the mouse: the list can no longer see clicks outside it.
            if (open_ && WindowHandle(lParam) != window)
                Close();
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void CListPopup::Paint(gfx::CPainter& painter) {
    // Matches the height Open gave the window.
    const int32_t height = rows_ * layout_.itemHeight + 2 * layout_.border;
    painter.Fill({0, 0, width_, height}, layout_.borderColor);
    const int32_t b = layout_.border;
    painter.Fill({b, b, width_ - b, height - b}, layout_.background);
    const int32_t last = std::min(layout_.itemCount, first_ + rows_);
    for (int32_t index = first_; index < last; ++index) {
        const RegionRect rect = ItemRect(index);
        // The saver restores the clip after each row, so every row is clipped only to its own
        // rectangle.
        gfx::CPainterStateSaver saver(painter);
        painter.ClipTo(rect);
        owner_.DrawListItem(painter, index, rect, index == highlighted_);
    }
}

}  // namespace plat
