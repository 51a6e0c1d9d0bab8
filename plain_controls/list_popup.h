#pragma once
// The drop-down list of a combo box: a popup top-level window of the thread's display, placed
// below its owner control (above it when the work area has no room below), whose rows the owner
// draws. The mouse highlights and chooses a row; Up, Down, Home and End move the highlight, Enter
// chooses it, Escape or a click outside closes the list without a choice. While open the list
// holds the mouse capture, so that a click anywhere reaches it. Owner thread only.
#include <cstdint>

#include "gfx/color.h"
#include "gfx/painter.h"
#include "window_system/window.h"

namespace plat {

class IListPopupOwner {
public:
    virtual ~IListPopupOwner() = default;
    // Paints item `index` into `rect` (list coordinates; the painter is clipped to it).
    virtual void DrawListItem(gfx::CPainter& painter, int32_t index, const RegionRect& rect,
                              bool highlighted) = 0;
    virtual void OnListShown() = 0;
    virtual void OnListHidden() = 0;
    // Comes after OnListHidden; the owner may close or reopen the list from here.
    virtual void OnListChosen(int32_t index) = 0;
};

struct ListPopupLayout {
    int32_t itemCount = 0;
    int32_t itemHeight = 1;
    int32_t maxVisibleRows = 30;  // more items scroll with the highlight
    int32_t border = 1;           // band around the rows
    gfx::Color borderColor{0, 0, 0, 255};
    gfx::Color background{255, 255, 255, 255};  // below the rows, where items draw nothing
    int32_t highlighted = -1;                   // highlighted at opening (the current choice)
};

class CListPopup {
public:
    explicit CListPopup(IListPopupOwner& owner) : owner_(owner) {}
    // Destroys the list window without telling the owner.
    ~CListPopup();
    CListPopup(const CListPopup&) = delete;
    CListPopup& operator=(const CListPopup&) = delete;

    // Opens the list under (or over) `anchor`, a child window of this thread's tree, as wide as
    // it. False, with nothing shown, without a display, items or a usable anchor.
    bool Open(WindowHandle anchor, const ListPopupLayout& layout);
    // Closes without a choice; nothing happens when closed.
    void Close();
    bool IsOpen() const { return open_; }
    // A key the owner passes on while the list is open; false when the key means nothing here.
    bool HandleKey(uint32_t key);

    int32_t Highlighted() const { return highlighted_; }
    int32_t FirstVisible() const { return first_; }
    int32_t VisibleRows() const { return rows_; }
    // The list's top-level window (kept, hidden, between openings); kNoWindow before the first.
    WindowHandle Window() const { return window_; }
    // A row's rectangle in list coordinates (it may lie outside the list when scrolled away).
    RegionRect ItemRect(int32_t index) const;

private:
    intptr_t Proc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Paint(gfx::CPainter& painter);
    // The item under a point of the list; -1 outside the rows.
    int32_t ItemAt(int32_t x, int32_t y) const;
    void Highlight(int32_t index);
    // Closes, then tells the owner the choice (the last thing done: the owner may destroy us).
    void Choose(int32_t index);
    bool EnsureWindow(const RegionRect& bounds);

    IListPopupOwner& owner_;
    WindowHandle window_ = kNoWindow;
    ListPopupLayout layout_;
    int32_t width_ = 0;
    int32_t rows_ = 0;
    int32_t first_ = 0;
    int32_t highlighted_ = -1;
    bool open_ = false;
};

}  // namespace plat
