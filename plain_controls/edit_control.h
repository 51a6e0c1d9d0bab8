#pragma once
// The single-line edit field: a child window's behaviour (typing, caret, selection with mouse and
// keys, clipboard through the thread's display, horizontal scrolling) and its drawing with a gfx
// font. The owner of the window passes every message and the paint here.
#include <cstdint>
#include <vector>

#include "gfx/font.h"
#include "gfx/painter.h"
#include "plain_controls/edit_text_model.h"
#include "window_system/window.h"

namespace plat {

// Messages of an edit field (values as the system's peers use them).
constexpr uint32_t WM_SETFONT = 0x0030;  // wParam: a gfx::CFont* of this process (or 0)
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_CLEAR = 0x0303;
// Selection start in the low 16 bits and end in the next 16 of the answer (each held at 0xFFFF).
constexpr uint32_t EM_GETSEL = 0x00B0;
// wParam start, lParam end (-1: the end of the text); a start of -1 only drops the selection.
constexpr uint32_t EM_SETSEL = 0x00B1;
// wParam: the most UTF-16 units the user may enter; 0 for no limit.
constexpr uint32_t EM_LIMITTEXT = 0x00C5;
constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
// Notification code (high word of WM_COMMAND's wParam) sent to the parent after the text changed.
constexpr uint16_t EN_CHANGE = 0x0300;

class CEditControl {
public:
    static constexpr uintptr_t kCaretTimerId = 0xEC01;
    static constexpr uint32_t kCaretBlinkMs = 500;
    // Blank pixels kept between the field's sides and its text.
    static constexpr int32_t kMargin = 2;

    CEditControl() = default;
    CEditControl(const CEditControl&) = delete;
    CEditControl& operator=(const CEditControl&) = delete;

    // The font is not owned and must outlive its use; null draws no text.
    void SetFont(gfx::CFont* font);
    void SetColors(gfx::Color text, gfx::Color background);

    intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
    void Paint(gfx::CPainter& painter);

    const CEditTextModel& Model() const { return model_; }
    // How far the text is scrolled to the left, in pixels.
    int64_t ScrollX() const { return scrollX_; }
    // The caret's column in the window's coordinates.
    int64_t CaretX() const;
    // Whether the caret is drawn now (focused and in the visible phase of its blink).
    bool CaretShown() const { return focused_ && caretOn_; }

private:
    // Pixel offset of each character boundary of the text (from the text's start).
    void MeasureText();
    size_t PositionAt(int32_t x) const;
    int32_t ViewWidth() const;
    void KeepCaretInView();
    // After a change of text, caret or selection: scroll, show the caret, repaint.
    void Refresh();
    void TextChanged();
    void RestartBlink();
    void InvalidateCaret();
    // The characters that reach into `area` (the view within the clip), selection included.
    void DrawVisibleText(gfx::CPainter& painter, const RegionRect& area, int32_t top);
    bool OnKey(uint32_t key, intptr_t modifiers);
    void Copy() const;
    void Cut();
    void Paste();

    WindowHandle window_ = kNoWindow;
    CEditTextModel model_;
    gfx::CFont* font_ = nullptr;
    gfx::Color textColor_{0, 0, 0, 255};
    gfx::Color backgroundColor_{255, 255, 255, 255};
    std::vector<int64_t> offsets_{0};
    int64_t scrollX_ = 0;
    bool focused_ = false;
    bool caretOn_ = false;
    bool dragging_ = false;
};

}  // namespace plat
