/*
 * Shows a scrolling list of text rows, each with a small folder icon. HandleMessage records the
 * window and routes keys, characters, clicks, the wheel and focus changes into highlighting,
 * scrolling and opening. The state is rows_, first_ (the top visible row), highlighted_ (-1 for
 * none) and focused_. Sizes come from the client rectangle and the font on every call, so a resize
 * needs no bookkeeping. Highlight scrolls a row into view before calling the highlight handler,
 * and Open calls the open handler last because that handler may replace the rows.
 */
#include "plain_controls/list_view.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/text/text_case.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace plat {

namespace {

constexpr gfx::Color kPaper{255, 255, 255, 255};
constexpr gfx::Color kInk{20, 20, 20, 255};
constexpr gfx::Color kFaintInk{110, 110, 110, 255};
constexpr gfx::Color kFrame{130, 135, 144, 255};
constexpr gfx::Color kFocusFrame{38, 110, 200, 255};
constexpr gfx::Color kHighlight{38, 110, 200, 255};
constexpr gfx::Color kHighlightInactive{205, 215, 230, 255};
constexpr gfx::Color kHighlightInk{255, 255, 255, 255};
constexpr gfx::Color kFolderBody{222, 178, 72, 255};
constexpr gfx::Color kFolderTab{196, 150, 52, 255};
constexpr gfx::Color kScrollThumb{170, 175, 184, 255};
constexpr int32_t kScrollWidth = 4;

wchar_t Lower(wchar_t c) {
    // Lower-cases one character by passing it through the text-case routine as a one-character
    // string and taking the first result.
    return ToLowerText(std::wstring(1, c))[0];
}

}  // namespace

void CListView::SetFont(gfx::CFont* font) {
    font_ = font;
    if (window_ != kNoWindow)
        InvalidateRect(window_, nullptr);
}

void CListView::SetRows(std::vector<std::wstring> rows, std::wstring emptyText) {
    // The highlight resets to none and the view returns to the top without calling the highlight
    // handler.
    rows_ = std::move(rows);
    emptyText_ = std::move(emptyText);
    highlighted_ = -1;
    first_ = 0;
    if (window_ != kNoWindow)
        InvalidateRect(window_, nullptr);
}

void CListView::SetHighlightHandler(std::function<void(int32_t)> handler) {
    onHighlight_ = std::move(handler);
}

void CListView::SetOpenHandler(std::function<void(int32_t)> handler) {
    onOpen_ = std::move(handler);
}

int32_t CListView::Width() const {
    const std::optional<RegionRect> rect = GetClientRect(window_);
    return rect ? rect->Width() : 0;
}

int32_t CListView::Height() const {
    const std::optional<RegionRect> rect = GetClientRect(window_);
    return rect ? rect->Height() : 0;
}

int32_t CListView::RowHeight() const {
    // Without a font, rows assume a 12-pixel text height.
    return (font_ ? font_->Height() : 12) + kRowPadding;
}

int32_t CListView::VisibleRows() const {
    // Never less than 1, so paging and scrolling still move when the window is shorter than one
    // row.
    return std::max(1, (Height() - 2 * kBorder) / RowHeight());
}

RegionRect CListView::RowRect(int32_t index) const {
    const int32_t top = kBorder + (index - first_) * RowHeight();
    return {kBorder, top, Width() - kBorder, top + RowHeight()};
}

int32_t CListView::RowAt(int32_t x, int32_t y) const {
    // Returns -1 outside the framed inside area and below the last row.
    if (x < kBorder || x >= Width() - kBorder || y < kBorder || y >= Height() - kBorder)
        return -1;
    const int32_t index = first_ + (y - kBorder) / RowHeight();
    return index < RowCount() ? index : -1;
}

void CListView::ScrollTo(int32_t first) {
    // Example: 25 rows with 10 visible allow first_ from 0 to 15. Fewer rows than fit keep it at
    // 0.
    first = std::clamp(first, 0, std::max(0, RowCount() - VisibleRows()));
    if (first != first_) {
        first_ = first;
        InvalidateRect(window_, nullptr);
    }
}

void CListView::Highlight(int32_t index) {
    // An empty list forces -1, otherwise the index is clamped to -1..count-1. Scrolling happens
    // even when the highlight does not change.
    index = rows_.empty() ? -1 : std::clamp(index, -1, RowCount() - 1);
    if (index >= 0) {
        if (index < first_)
            ScrollTo(index);
        else if (index >= first_ + VisibleRows())
            ScrollTo(index - VisibleRows() + 1);
    }
    if (index == highlighted_)
        return;
    highlighted_ = index;
    if (window_ != kNoWindow)
        InvalidateRect(window_, nullptr);
    if (onHighlight_)
        onHighlight_(index);
}

void CListView::Open(int32_t index) {
    // Out-of-range indexes are ignored, so a double-click on empty space opens nothing.
    if (index < 0 || index >= RowCount())
        return;
    if (onOpen_)
        onOpen_(index);  // last: the handler may replace the rows
}

void CListView::JumpToLetter(wchar_t letter) {
    const wchar_t wanted = Lower(letter);
    const int32_t count = RowCount();
    // The next row after the highlighted one, wrapping around, so that pressing the same letter
    // again walks through the rows that start with it.
    for (int32_t step = 1; step <= count; ++step) {
        // Example: 5 rows with row 3 highlighted try 4, then 0, 1, and so on. With no highlight
        // the search starts at row 0. With no rows the loop never runs, so there is no division by
        // zero.
        const int32_t index = (std::max(highlighted_, -1) + step + count) % count;
        if (!rows_[size_t(index)].empty() && Lower(rows_[size_t(index)][0]) == wanted) {
            Highlight(index);
            return;
        }
    }
}

bool CListView::OnKey(uint32_t key) {
    // Paging moves one row less than a screenful, keeping one row in view across pages.
    const int32_t page = std::max(1, VisibleRows() - 1);
    const int32_t at = highlighted_;
    switch (key) {
        case VK_UP:
            Highlight(at < 0 ? 0 : std::max(0, at - 1));
            return true;
        case VK_DOWN:
            Highlight(at + 1);
            return true;
        case VK_PRIOR:
            Highlight(std::max(0, at - page));
            return true;
        case VK_NEXT:
            // Page Down with no highlight counts from row 0.
            Highlight(std::max(0, at) + page);
            return true;
        case VK_HOME:
            Highlight(0);
            return true;
        case VK_END:
            Highlight(RowCount() - 1);
            return true;
        case VK_RETURN:
            Open(highlighted_);
            return true;
        default:
            return false;
    }
}

void CListView::OnClick(int32_t x, int32_t y) {
    const int32_t row = RowAt(x, y);
    // A click outside any row keeps the current highlight but still scrolls it into view.
    Highlight(row >= 0 ? row : highlighted_);
}

void CListView::OnDoubleClick(int32_t x, int32_t y) {
    Open(RowAt(x, y));
}

intptr_t CListView::HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
    window_ = window;
    switch (message) {
        case WM_GETDLGCODE:
            // Enter opens the highlighted row; without one it stays the dialog's default action.
            return wParam == VK_RETURN && highlighted_ >= 0 ? DLGC_WANTALLKEYS : 0;
        case WM_KEYDOWN:
            OnKey(uint32_t(wParam));
            return 0;
        case WM_CHAR:
            // Control characters such as Enter's and Backspace's are not used for the letter
            // search.
            if (wParam >= 0x20)
                JumpToLetter(wchar_t(wParam));
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(window);
            OnClick(PointXFromParam(lParam), PointYFromParam(lParam));
            return 0;
        case WM_LBUTTONDBLCLK:
            SetFocus(window);
            OnDoubleClick(PointXFromParam(lParam), PointYFromParam(lParam));
            return 0;
        case WM_MOUSEWHEEL: {
            const int32_t delta = int16_t(uint16_t(wParam >> 16));
            // Whole notches; a fine-grained wheel still moves at least one row.
            const int32_t notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : -1);
            if (delta != 0)
                ScrollTo(first_ - notches * kWheelRows);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            focused_ = message == WM_SETFOCUS;
            InvalidateRect(window, nullptr);
            return 0;
        case WM_DESTROY:
            window_ = kNoWindow;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void CListView::Paint(gfx::CPainter& painter) {
    const int32_t width = Width();
    const int32_t height = Height();
    painter.Fill({0, 0, width, height}, focused_ ? kFocusFrame : kFrame);
    painter.Fill({kBorder, kBorder, width - kBorder, height - kBorder}, kPaper);
    // Without a font only the frame and paper are drawn.
    if (!font_)
        return;
    gfx::CPainterStateSaver inside(painter);
    painter.ClipTo(RegionRect{kBorder, kBorder, width - kBorder, height - kBorder});
    if (rows_.empty()) {
        gfx::TextFormat centred;
        centred.horizontal = gfx::HAlign::kCenter;
        centred.vertical = gfx::VAlign::kMiddle;
        painter.DrawText(*font_, emptyText_, {kBorder + 4, kBorder, width - kBorder - 4, height},
                         kFaintInk, centred);
        return;
    }
    gfx::TextFormat line;
    line.vertical = gfx::VAlign::kMiddle;
    line.singleLine = true;
    // The icon is four pixels shorter than the text, but never smaller than 8 pixels.
    const int32_t iconSide = std::max(8, font_->Height() - 4);
    // One extra row is drawn so that a partly visible last row shows, clipped at the border.
    const int32_t last = std::min(RowCount(), first_ + VisibleRows() + 1);
    for (int32_t index = first_; index < last; ++index) {
        const RegionRect row = RowRect(index);
        const bool lit = index == highlighted_;
        if (lit)
            painter.Fill(row, focused_ ? kHighlight : kHighlightInactive);
        // A small folder: a tab over a body.
        const int32_t iconTop = row.top + (row.Height() - iconSide) / 2;
        const int32_t iconLeft = row.left + 4;
        painter.Fill({iconLeft, iconTop, iconLeft + iconSide / 2, iconTop + 2}, kFolderTab);
        painter.Fill({iconLeft, iconTop + 2, iconLeft + iconSide + 2, iconTop + iconSide},
                     kFolderBody);
        // The text starts after the icon and stops short of the scroll thumb's strip.
        const RegionRect text{iconLeft + iconSide + 8, row.top, row.right - kScrollWidth - 2,
                              row.bottom};
        painter.DrawText(*font_, rows_[size_t(index)], text, lit && focused_ ? kHighlightInk : kInk,
                         line);
    }
    // Where the view lies in the whole list, when it does not show every row.
    const int32_t visible = VisibleRows();
    if (RowCount() > visible) {
        const int32_t track = height - 2 * kBorder;
        // The thumb's length is proportional to the visible share, at least 8. Example: track 200,
        // 10 of 40 rows visible and first_ 15 give thumb 50 and top kBorder + 150 * 15 / 30 =
        // kBorder + 75.
        const int32_t thumb = std::max(8, int32_t(int64_t(track) * visible / RowCount()));
        const int32_t top =
            kBorder + int32_t(int64_t(track - thumb) * first_ / (RowCount() - visible));
        painter.Fill({width - kBorder - kScrollWidth, top, width - kBorder, top + thumb},
                     kScrollThumb);
    }
}

}  // namespace plat
