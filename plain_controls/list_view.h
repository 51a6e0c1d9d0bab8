#pragma once
// A list of text rows in a child window: one highlighted row, moved by the keys (Up, Down, Home,
// End, Page Up, Page Down, a typed letter jumps to the next row starting with it), the wheel
// scrolls, a click highlights, a double click or Enter opens (its window must ask for double
// clicks: ChildWindowOptions::doubleClicks). Drawn with a gfx font in fixed
// colours; the owner of the window passes every message and the paint here. Owner thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/painter.h"
#include "window_system/window.h"

namespace plat {

class CListView {
public:
    static constexpr int32_t kBorder = 1;
    static constexpr int32_t kRowPadding = 4;  // above and below the text, together
    static constexpr int32_t kWheelRows = 3;   // rows a notch of the wheel scrolls

    CListView() = default;
    CListView(const CListView&) = delete;
    CListView& operator=(const CListView&) = delete;

    // The font is not owned and must outlive its use; rows need it for their height.
    void SetFont(gfx::CFont* font);
    // New rows: nothing highlighted, scrolled to the top. emptyText shows when there are none.
    void SetRows(std::vector<std::wstring> rows, std::wstring emptyText);
    // Runs after the highlight moved (-1: none) and when a row is opened. Both may change the
    // rows (and with them this list): nothing here touches the list after calling them.
    void SetHighlightHandler(std::function<void(int32_t index)> handler);
    void SetOpenHandler(std::function<void(int32_t index)> handler);

    intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
    void Paint(gfx::CPainter& painter);

    // Highlights a row (held inside the list; -1 for none) and scrolls it into view.
    void Highlight(int32_t index);
    int32_t Highlighted() const { return highlighted_; }
    int32_t FirstVisible() const { return first_; }
    int32_t RowCount() const { return int32_t(rows_.size()); }
    const std::vector<std::wstring>& Rows() const { return rows_; }
    // Whole rows that fit (at least 1).
    int32_t VisibleRows() const;
    int32_t RowHeight() const;
    // A row's rectangle in the window's coordinates (outside the view when scrolled away).
    RegionRect RowRect(int32_t index) const;
    // The row under a point of the window; -1 where there is none.
    int32_t RowAt(int32_t x, int32_t y) const;

private:
    bool OnKey(uint32_t key);
    void JumpToLetter(wchar_t letter);
    void ScrollTo(int32_t first);
    void OnClick(int32_t x, int32_t y);
    void OnDoubleClick(int32_t x, int32_t y);
    void Open(int32_t index);
    int32_t Width() const;
    int32_t Height() const;

    WindowHandle window_ = kNoWindow;
    gfx::CFont* font_ = nullptr;
    std::vector<std::wstring> rows_;
    std::wstring emptyText_;
    std::function<void(int32_t)> onHighlight_;
    std::function<void(int32_t)> onOpen_;
    int32_t highlighted_ = -1;
    int32_t first_ = 0;
    bool focused_ = false;
};

}  // namespace plat
