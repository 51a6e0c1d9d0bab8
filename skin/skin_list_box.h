#pragma once
// A list of read-only text lines (element "listbox"): the terms, message-box texts and error
// lists. It paints the lines from its first visible one, scrolls by whole lines with the wheel,
// the keys and its skinned scroll bar (child element "scroll"), and takes the rows of a rich
// text layout directly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skin/font_entry.h"
#include "skin/rich_text_layout.h"
#include "skin/skin_base.h"
#include "skin/skin_context.h"
#include "skin/skin_control_window.h"
#include "skin/skin_scroll_bar.h"

class ISkinListBox : public ISkinable {};

// Messages of the list. Strings travel as pointers of this process only.
// LVM_GETITEMCOUNT: the number of lines.
constexpr uint32_t LVM_GETITEMCOUNT = 0x1004;
// LVM_DELETEALLITEMS: removes every line; returns 1.
constexpr uint32_t LVM_DELETEALLITEMS = 0x1009;
// LVM_INSERTITEMW: wParam index (past the end appends), lParam `const wchar_t*`; returns the
// line's index, or -1 without a text.
constexpr uint32_t LVM_INSERTITEMW = 0x104D;
// LVM_GETITEMTEXTW: wParam index, lParam `std::wstring*` to fill; returns the length, or -1 for
// an index out of range.
constexpr uint32_t LVM_GETITEMTEXTW = 0x1073;

class CSkinListBox final : public CSkinBase<ISkinListBox>,
                           public ISkinWindowHandler,
                           public IRichTextRowSink {
public:
    explicit CSkinListBox(const SkinContext& context);
    ~CSkinListBox() override;

    // Fails without usable fonts, or when a "scroll" element is given and none loads.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    // Makes the list's window and, beside it in the dialog, the scroll bar's.
    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override;

    // IRichTextRowSink: inserts a line (an index past the end appends).
    void InsertRow(int32_t index, const std::wstring& text) override;
    void DeleteAllRows();
    int32_t RowCount() const { return int32_t(lines_.size()); }
    const std::vector<std::wstring>& Rows() const { return lines_; }

    int32_t Top() const { return top_; }
    // Makes `index` (held within the lines) the first visible line; with `updateScroll` the scroll
    // bar follows.
    void SetTop(int32_t index, bool updateScroll);
    // Hides the scroll bar when every line fits, else shows it with the range of first lines;
    // either way the list starts at its first line again.
    void RefreshScrollBar();
    int32_t RowHeight() const;
    int32_t RowsPerPage() const;
    // The selected line, -1 when none.
    int32_t Selected() const { return selected_; }
    // Characters a line may hold; the routine that fills the list breaks its text with it.
    int32_t MaxCharsInLine() const { return maxCharsInLine_; }
    // Null when the list has none.
    CSkinScrollBar* ScrollBar() { return scrollBar_.get(); }

    // ISkinWindowHandler
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    void Paint(gfx::CPainter& painter) override;

private:
    bool LoadScrollBar(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profile);
    void Invalidate();
    // Shows the scroll bar when the list shows and its lines do not fit; hides it otherwise.
    void ShowScrollBarAsNeeded();

    const SkinContext& context_;
    std::vector<std::wstring> lines_;
    int32_t top_ = 0;
    int32_t selected_ = -1;
    BitmapPtr imgItemH_;
    uint32_t fontColor_ = 0xFFFFFF;
    uint32_t fontColorH_ = 0;
    uint32_t focusColor_ = 0;
    std::vector<SharedFont> fonts_;
    ThemeTextAlign align_ = ThemeTextAlign::kLeft;
    int32_t maxCharsInLine_ = 0;
    int32_t lineHeight_ = 1;
    std::unique_ptr<CSkinScrollBar> scrollBar_;
};
