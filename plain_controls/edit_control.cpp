/*
 * Implements a single-line text field on top of an edit model that holds the text, caret,
 * selection and limit. offsets_ caches the pixel boundary before each character, and scrollX_
 * shifts the view; both feed caret placement, hit testing and painting. Every edit path ends in
 * TextChanged, which remeasures before Refresh reads offsets_, then notifies the parent with
 * EN_CHANGE. HandleMessage records the window and dispatches keys, mouse, focus, the blink timer
 * and text messages. Paint draws only the visible characters, with the selection redrawn in
 * swapped colours.
 */
#include "plain_controls/edit_control.h"

#include <algorithm>

#include "gfx/clamped_int.h"
#include "gfx/text.h"
#include "window_system/display.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace plat {

void CEditControl::SetFont(gfx::CFont* font) {
    font_ = font;
    // Boundaries depend on the font's advances, so they must be rebuilt before Refresh scrolls by
    // them.
    MeasureText();
    if (window_ != kNoWindow)
        Refresh();
}

void CEditControl::SetColors(gfx::Color text, gfx::Color background) {
    textColor_ = text;
    backgroundColor_ = background;
    if (window_ != kNoWindow)
        InvalidateRect(window_, nullptr);
}

void CEditControl::MeasureText() {
    const std::wstring& text = model_.Text();
    // This holds one entry per character plus the end. Without a font every boundary stays 0.
    offsets_.assign(text.size() + 1, 0);
    if (!font_)
        return;
    // The pen moves by each glyph's advance when drawing, so the boundaries are their sums.
    for (size_t i = 0; i < text.size(); ++i)
        offsets_[i + 1] = offsets_[i] + font_->GlyphFor(char32_t(text[i])).advance;
}

int32_t CEditControl::ViewWidth() const {
    const std::optional<RegionRect> client = GetClientRect(window_);
    // The client width less a margin on both sides, and never below 1, so scrolling arithmetic
    // keeps a positive view.
    const int32_t width = client ? client->Width() - 2 * kMargin : 0;
    return std::max(width, 1);
}

int64_t CEditControl::CaretX() const {
    // This is 64-bit because the summed advances of a long text minus the scroll may not fit 32
    // bits.
    return kMargin - scrollX_ + offsets_[model_.Caret()];
}

size_t CEditControl::PositionAt(int32_t x) const {
    // This converts a client x to text pixels. Example with offsets 0, 7, 14: target 10 finds 14
    // and 7, and 3 < 4 returns 1. Target 11 gives 4 < 3 false and returns 2, so a tie goes to the
    // later boundary.
    const int64_t target = int64_t(x) - kMargin + scrollX_;
    const auto after = std::lower_bound(offsets_.begin(), offsets_.end(), target);
    if (after == offsets_.begin())
        return 0;
    if (after == offsets_.end())
        return offsets_.size() - 1;
    const auto before = after - 1;
    // The nearer boundary; a click on a character's right half puts the caret after it.
    const size_t index = size_t(after - offsets_.begin());
    return target - *before < *after - target ? index - 1 : index;
}

void CEditControl::KeepCaretInView() {
    const int64_t view = ViewWidth();
    const int64_t caret = offsets_[model_.Caret()];
    // The caret lands on the view's edge, not centred. With the caret at 500, a view of 200 and
    // scroll 0, scrollX_ becomes 301, putting the caret in the last column.
    if (caret < scrollX_)
        scrollX_ = caret;
    else if (caret > scrollX_ + view - 1)
        scrollX_ = caret - view + 1;
    // Never more blank space after the end of the text than the caret needs.
    scrollX_ = std::clamp<int64_t>(scrollX_, 0, std::max<int64_t>(0, offsets_.back() - view + 1));
}

void CEditControl::InvalidateCaret() {
    // A blink redraws the caret's column only, not the whole field.
    const std::optional<RegionRect> client = GetClientRect(window_);
    if (!client)
        return;
    // A single pixel wide and the client's full height, matching the caret Paint draws.
    const int32_t x = ClampToInt32(CaretX());
    const RegionRect column = Intersect({x, 0, x + 1, client->bottom}, *client);
    if (!column.IsEmpty())
        InvalidateRect(window_, &column);
}

// Only a focused field blinks. Resetting the timer keeps the caret visible right after each move
// or edit.
void CEditControl::RestartBlink() {
    if (!focused_)
        return;
    caretOn_ = true;
    // The timer is re-armed on every refresh, so the caret stays on while the user keeps typing.
    SetTimer(window_, kCaretTimerId, kCaretBlinkMs);
}

void CEditControl::Refresh() {
    KeepCaretInView();
    RestartBlink();
    InvalidateRect(window_, nullptr);
}

void CEditControl::TextChanged() {
    // MeasureText must come first, because KeepCaretInView in Refresh reads offsets_.
    MeasureText();
    Refresh();
    const WindowHandle self = window_;
    // NOTE: the parent may do anything in its answer, destroying this field included; nothing
    // here is touched after the notification.
    SendMessage(GetParent(self), WM_COMMAND,
                MakeCommandParam(uint16_t(GetDlgCtrlID(self)), EN_CHANGE), intptr_t(self));
}

void CEditControl::Copy() const {
    IDisplay* display = GetThreadDisplay();
    // Without a display or a selection, nothing is placed on the clipboard.
    if (display && model_.HasSelection())
        display->SetClipboardText(model_.SelectedText());
}

void CEditControl::Cut() {
    if (!model_.HasSelection())
        return;
    // The selection is copied before CutSelection removes it. EN_CHANGE goes out only when there
    // was a selection.
    Copy();
    model_.CutSelection();
    TextChanged();
}

void CEditControl::Paste() {
    IDisplay* display = GetThreadDisplay();
    // EN_CHANGE goes out only when Insert reports a change, so an empty clipboard or a full limit
    // sends nothing.
    if (display && model_.Insert(display->ClipboardText()))
        TextChanged();
}

// Returns true when the key was handled. False lets HandleMessage pass the key to DefWindowProc.
bool CEditControl::OnKey(uint32_t key, intptr_t modifiers) {
    const bool shift = (modifiers & kKeyShift) != 0;
    const bool control = (modifiers & kKeyControl) != 0;
    const auto move = [&](CEditTextModel::Move where) {
        model_.MoveCaret(where, shift);
        Refresh();
    };
    switch (key) {
        case VK_LEFT:
            move(control ? CEditTextModel::Move::kWordLeft : CEditTextModel::Move::kLeft);
            return true;
        case VK_RIGHT:
            move(control ? CEditTextModel::Move::kWordRight : CEditTextModel::Move::kRight);
            return true;
        case VK_HOME:
            move(CEditTextModel::Move::kHome);
            return true;
        case VK_END:
            move(CEditTextModel::Move::kEnd);
            return true;
        case VK_BACK:
            if (model_.DeleteBackward())
                TextChanged();
            return true;
        case VK_DELETE:
            // Shift+Delete cuts, while plain Delete removes forward.
            if (shift)
                Cut();
            else if (model_.DeleteForward())
                TextChanged();
            return true;
        case VK_INSERT:
            // Control is checked first, so Ctrl+Shift+Insert copies rather than pastes.
            if (control)
                Copy();
            else if (shift)
                Paste();
            return true;
        default:
            break;
    }
    // Letters act only with Control. Plain letters arrive as WM_CHAR instead.
    if (!control)
        return false;
    switch (key) {
        case 'A':
            model_.SelectAll();
            Refresh();
            return true;
        case 'C':
            Copy();
            return true;
        case 'X':
            Cut();
            return true;
        case 'V':
            Paste();
            return true;
        default:
            return false;
    }
}

intptr_t CEditControl::HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
    // Stored on every message, so helpers such as ViewWidth and TextChanged act on the current
    // window.
    window_ = window;
    switch (message) {
        case WM_SETTEXT: {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            const bool changed = model_.SetText(text ? std::wstring(text) : std::wstring());
            // The scroll resets even when the text is unchanged. Refresh then scrolls back to the
            // caret.
            scrollX_ = 0;
            if (changed) {
                TextChanged();
            } else {
                Refresh();
            }
            return 1;
        }
        case WM_GETTEXT:
            // lParam, when not null, points to a std::wstring that receives the text. The length
            // is returned either way.
            if (auto* out = reinterpret_cast<std::wstring*>(lParam))
                *out = model_.Text();
            return intptr_t(model_.Text().size());
        case WM_SETFONT:
            SetFont(reinterpret_cast<gfx::CFont*>(wParam));
            return 0;
        case WM_GETDLGCODE:
            // The field is made to want Return: Enter while typing must not set off the dialog's
            // default action (which closes it). Tab and Escape stay with the dialog.
            return wParam == VK_RETURN ? DLGC_WANTALLKEYS : 0;
        case WM_SETFOCUS:
            focused_ = true;
            RestartBlink();
            InvalidateRect(window, nullptr);
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            caretOn_ = false;
            KillTimer(window, kCaretTimerId);
            InvalidateRect(window, nullptr);
            return 0;
        case WM_TIMER:
            if (wParam != kCaretTimerId)
                break;
            // A timer tick that arrives after focus was lost leaves the caret hidden and stops the
            // timer.
            caretOn_ = focused_ && !caretOn_;
            if (!focused_)
                KillTimer(window, kCaretTimerId);
            InvalidateCaret();
            return 0;
        case WM_ENABLE:
            InvalidateRect(window, nullptr);
            return 0;
        case WM_LBUTTONDOWN:
            if (!focused_)
                SetFocus(window);
            model_.PlaceCaret(PositionAt(PointXFromParam(lParam)), (wParam & MK_SHIFT) != 0);
            // Capture keeps mouse moves coming while the drag leaves the field, so the selection
            // can extend and scroll.
            SetCapture(window);
            dragging_ = true;
            Refresh();
            return 0;
        case WM_MOUSEMOVE:
            if (dragging_ && GetCapture() == window) {
                const size_t before = model_.Caret();
                model_.PlaceCaret(PositionAt(PointXFromParam(lParam)), true);
                // Only a caret that actually moved causes a redraw, so moves within one character
                // do nothing.
                if (model_.Caret() != before)
                    Refresh();
            }
            return 0;
        case WM_LBUTTONUP:
            if (dragging_) {
                dragging_ = false;
                if (GetCapture() == window)
                    ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // If another window takes the capture, the drag ends without a button-up.
            dragging_ = false;
            return 0;
        case WM_KEYDOWN:
            if (OnKey(uint32_t(wParam), lParam))
                return 0;
            break;
        case WM_CHAR:
            if (model_.Type(char32_t(wParam)))
                TextChanged();
            return 0;
        case WM_CUT:
            Cut();
            return 0;
        case WM_COPY:
            Copy();
            return 0;
        case WM_PASTE:
            Paste();
            return 0;
        case WM_CLEAR:
            // Only a selection is cleared. Without one, nothing is deleted forward.
            if (model_.HasSelection() && model_.DeleteForward())
                TextChanged();
            return 0;
        case EM_GETSEL: {
            const auto held = [](size_t v) { return uintptr_t(std::min<size_t>(v, 0xFFFF)); };
            // Start goes in the low 16 bits and end in the high 16, each capped at 0xFFFF.
            return intptr_t(held(model_.SelectionStart()) | (held(model_.SelectionEnd()) << 16));
        }
        case EM_SETSEL: {
            const intptr_t start = intptr_t(wParam);
            // A start of -1 collapses the selection onto the caret. A negative end selects to the
            // text's end, and a negative start counts as 0.
            if (start == -1) {
                model_.PlaceCaret(model_.Caret(), false);
            } else {
                const size_t end = lParam < 0 ? model_.Text().size() : size_t(lParam);
                model_.Select(size_t(start < 0 ? 0 : start), end);
            }
            Refresh();
            return 0;
        }
        case EM_LIMITTEXT:
            model_.SetLimit(size_t(wParam));
            return 0;
        case EM_GETLIMITTEXT:
            return intptr_t(model_.Limit());
        default:
            break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void CEditControl::Paint(gfx::CPainter& painter) {
    const std::optional<RegionRect> client = GetClientRect(window_);
    if (!client)
        return;
    // Only what can show is painted, however large the field.
    const RegionRect visible = Intersect(*client, painter.ClipBounds());
    painter.Fill(visible, backgroundColor_);
    const int32_t lineHeight = font_ ? font_->Height() : 0;
    // The line is centred vertically. It may start above 0 when the font is taller than the field.
    const int32_t top = (client->Height() - lineHeight) / 2;
    if (font_)
        DrawVisibleText(painter,
                        Intersect({kMargin, 0, client->right - kMargin, client->bottom}, visible),
                        top);
    if (CaretShown()) {
        const int32_t x = ClampToInt32(CaretX());
        painter.Fill(Intersect({x, top, x + 1, top + std::max(lineHeight, 1)}, visible),
                     textColor_);
    }
}

void CEditControl::DrawVisibleText(gfx::CPainter& painter, const RegionRect& area, int32_t top) {
    // Only the characters that reach into the view are drawn.
    const int64_t originX = kMargin - scrollX_;
    // first is the last boundary at or before scrollX_, and reach is the first at or past the
    // view's right end. With offsets 0, 7, 14, 21, scroll 10 and view 8, first = 1 and reach = 3,
    // so characters 1 and 2 are drawn.
    const size_t first =
        size_t(std::upper_bound(offsets_.begin(), offsets_.end(), scrollX_) - offsets_.begin() - 1);
    const size_t reach =
        size_t(std::lower_bound(offsets_.begin(), offsets_.end(), scrollX_ + ViewWidth()) -
               offsets_.begin());
    // The clamp keeps last between first and the text's end.
    const size_t last = std::clamp(reach, first, offsets_.size() - 1);
    const std::wstring_view text = std::wstring_view(model_.Text()).substr(first, last - first);
    const RegionRect textRect{ClampToInt32(originX + offsets_[first]), top,
                              ClampToInt32(originX + offsets_[last]), top + font_->Height()};
    if (Intersect(textRect, area).IsEmpty())
        return;
    gfx::TextFormat format;
    format.singleLine = true;
    format.clipToRect = false;
    gfx::CPainterStateSaver saver(painter);
    painter.ClipTo(area);
    painter.DrawText(*font_, text, textRect, textColor_, format);
    // The selection shows while the field has the focus: inverted colours.
    if (focused_ && model_.HasSelection()) {
        const size_t start = std::clamp(model_.SelectionStart(), first, last);
        const size_t end = std::clamp(model_.SelectionEnd(), first, last);
        const RegionRect selected =
            Intersect({ClampToInt32(originX + offsets_[start]), top,
                       ClampToInt32(originX + offsets_[end]), textRect.bottom},
                      area);
        painter.Fill(selected, textColor_);
        painter.ClipTo(selected);
        painter.DrawText(*font_, text, textRect, backgroundColor_, format);
    }
}

}  // namespace plat
