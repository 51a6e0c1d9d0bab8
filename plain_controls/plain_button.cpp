/*
 * Implements the plain push button. Create makes a child window whose procedure and paint handler
 * call into the object through a captured raw pointer, so the object has to live as long as the
 * window, and the destructor destroys the window. Proc turns mouse and key messages into the
 * mouseHeld_, spaceHeld_, pressed_ and hot_ flags, and each flag change repaints through
 * Invalidate. A click is sent through Click when a held mouse press is released inside, when a
 * held Space is released, or on Enter. Paint asks LookOfPlainButton for colours built from those
 * flags and the focus, then fills, frames and writes the label. WM_DESTROY clears window_, which
 * Invalidate, SetEnabled, Click and the destructor check before touching the window.
 */
#include "plain_controls/plain_button.h"

#include <utility>

#include "gfx/text.h"
#include "plain_controls/plain_drawing.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace plat {

namespace {

// A flat look: light faces, a thin border, an accent colour for hover, press and default.
constexpr gfx::Color kFace{236, 238, 241, 255};
constexpr gfx::Color kFaceHot{222, 234, 250, 255};
constexpr gfx::Color kFacePressed{196, 216, 242, 255};
constexpr gfx::Color kFaceDisabled{244, 245, 246, 255};
constexpr gfx::Color kBorder{160, 166, 174, 255};
constexpr gfx::Color kBorderDisabled{208, 211, 215, 255};
constexpr gfx::Color kAccent{38, 104, 200, 255};
constexpr gfx::Color kAccentDark{22, 70, 140, 255};
constexpr gfx::Color kText{24, 26, 30, 255};
constexpr gfx::Color kTextDisabled{150, 154, 160, 255};
constexpr gfx::Color kFocusRing{40, 44, 52, 255};
// Where the focus ring runs, from the edge: inside a default button's wider border too.
constexpr int32_t kFocusInset = 4;

// False also when the client rectangle cannot be read, so a release then counts as outside and
// does not click.
bool Inside(WindowHandle window, intptr_t lParam) {
    const std::optional<RegionRect> client = GetClientRect(window);
    return client && client->Contains(PointXFromParam(lParam), PointYFromParam(lParam));
}

}  // namespace

// Disabled overrides everything and drops the focus ring. Pressed takes precedence over hot, and
// default then changes only the border, widening it to 2; for example, enabled, hot and default
// gives kFaceHot with a 2-pixel kAccent border.
PlainButtonLook LookOfPlainButton(const PlainButtonState& state) {
    if (!state.enabled)
        return {kFaceDisabled, kBorderDisabled, kTextDisabled, 1, false};
    PlainButtonLook look{kFace, kBorder, kText, 1, state.focused};
    if (state.pressed) {
        look.face = kFacePressed;
        look.border = kAccentDark;
    } else if (state.hot) {
        look.face = kFaceHot;
        look.border = kAccent;
    }
    if (state.isDefault) {
        look.border = state.pressed ? kAccentDark : kAccent;
        look.borderWidth = 2;
    }
    return look;
}

std::unique_ptr<CPlainButton> CPlainButton::Create(WindowHandle parent, int32_t id,
                                                   const RegionRect& rect, std::wstring label,
                                                   gfx::CFont* font) {
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<CPlainButton> button(new CPlainButton);
    button->label_ = std::move(label);
    button->font_ = font;
    ChildWindowOptions options;
    options.className = L"BUTTON";
    options.id = id;
    options.rect = rect;
    options.tabStop = true;
    // The lambdas capture this raw pointer, whose target stays at the same address when the
    // unique_ptr is moved to the caller.
    CPlainButton* self = button.get();
    button->window_ = CreateChildWindow(
        parent, options,
        [self](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return self->Proc(window, message, wParam, lParam);
        });
    // The unique_ptr frees the object here, and its destructor leaves window_ alone because it is
    // still kNoWindow.
    if (button->window_ == kNoWindow)
        return nullptr;
    SetWindowPaintHandler(button->window_,
                          [self](gfx::CPainter& painter) { self->Paint(painter); });
    return button;
}

CPlainButton::~CPlainButton() {
    if (window_ != kNoWindow)
        DestroyWindow(window_);
}

void CPlainButton::Invalidate() {
    if (window_ != kNoWindow)
        InvalidateRect(window_, nullptr);
}

void CPlainButton::SetLabel(std::wstring label) {
    label_ = std::move(label);
    Invalidate();
}

void CPlainButton::SetEnabled(bool enabled) {
    if (window_ != kNoWindow)
        EnableWindow(window_, enabled);
}

void CPlainButton::SetDefault(bool isDefault) {
    // Unchanged values return early so that no needless repaint is queued; SetPressed and SetHot
    // do the same.
    if (default_ == isDefault)
        return;
    default_ = isDefault;
    Invalidate();
}

void CPlainButton::SetPressed(bool pressed) {
    if (pressed_ == pressed)
        return;
    pressed_ = pressed;
    Invalidate();
}

void CPlainButton::SetHot(bool hot) {
    if (hot_ == hot)
        return;
    hot_ = hot;
    Invalidate();
}

void CPlainButton::Click() {
    // Read into a local so that no member is read after the parent may have destroyed the button
    // in its answer.
    const WindowHandle self = window_;
    if (self == kNoWindow || !IsWindowEnabled(self))
        return;
    // NOTE: the parent may destroy this button in its answer; nothing is touched afterwards.
    SendMessage(GetParent(self), WM_COMMAND,
                MakeCommandParam(uint16_t(GetDlgCtrlID(self)), BN_CLICKED), intptr_t(self));
}

intptr_t CPlainButton::Proc(WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            // Lets the dialog navigation tell whether this button is the one Enter should click.
            return default_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
        case WM_LBUTTONDOWN:
            SetFocus(window);
            // Capture keeps mouse messages coming when the pointer leaves, so a release outside
            // still ends the press.
            SetCapture(window);
            mouseHeld_ = true;
            SetPressed(true);
            return 0;
        case WM_MOUSEMOVE:
            if (mouseHeld_) {
                // Dragged off, the button pops out; back on, it is pushed again.
                SetPressed(Inside(window, lParam));
            } else {
                // Asking for a leave notice is what later brings WM_MOUSELEAVE, which clears the
                // hot state.
                SetHot(true);
                TrackMouseLeave(window);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!mouseHeld_)
                return 0;
            const bool click = Inside(window, lParam);
            // Cleared before ReleaseCapture, so a WM_CAPTURECHANGED it causes finds nothing to
            // undo; the button stays pushed while Space is still held.
            mouseHeld_ = false;
            SetPressed(spaceHeld_);
            ReleaseCapture();
            // Kept last, since the parent may destroy the button while handling the command.
            if (click)
                Click();
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Capture taken away during a press cancels it without a click.
            if (mouseHeld_) {
                mouseHeld_ = false;
                SetPressed(spaceHeld_);
            }
            return 0;
        case WM_MOUSELEAVE:
            SetHot(false);
            return 0;
        case WM_KEYDOWN:
            // Space only pushes the button and clicks on its release; Enter clicks at once.
            if (wParam == VK_SPACE) {
                spaceHeld_ = true;
                SetPressed(true);
            } else if (wParam == VK_RETURN) {
                Click();
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && spaceHeld_) {
                spaceHeld_ = false;
                // The button stays pushed if the mouse still holds it, and Click comes last.
                SetPressed(mouseHeld_);
                Click();
            }
            return 0;
        case WM_SETFOCUS:
            Invalidate();
            return 0;
        case WM_KILLFOCUS:
            // Losing the focus cancels a held Space without clicking.
            spaceHeld_ = false;
            SetPressed(mouseHeld_);
            Invalidate();
            return 0;
        case WM_ENABLE:
            // Any change of enabled state drops all press and hover state.
            mouseHeld_ = spaceHeld_ = false;
            pressed_ = hot_ = false;
            Invalidate();
            return 0;
        case WM_DESTROY:
            // The window is already gone, so clearing the handle keeps the destructor from
            // destroying it again and makes Window() report kNoWindow.
            window_ = kNoWindow;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void CPlainButton::Paint(gfx::CPainter& painter) {
    const std::optional<RegionRect> client = GetClientRect(window_);
    if (!client || client->IsEmpty())
        return;
    const PlainButtonLook look = LookOfPlainButton(
        {IsWindowEnabled(window_), pressed_, hot_, GetFocus() == window_, default_});
    painter.Fill(*client, look.face);
    FrameRect(painter, *client, look.borderWidth, look.border);
    if (look.focusRing) {
        // The ring sits 4 pixels inside the edge, clear of a default button's 2-pixel border, and
        // is skipped when the button is too small for it.
        const RegionRect ring{client->left + kFocusInset, client->top + kFocusInset,
                              client->right - kFocusInset, client->bottom - kFocusInset};
        if (!ring.IsEmpty())
            FrameRect(painter, ring, 1, kFocusRing);
    }
    if (!font_ || label_.empty())
        return;
    // Pushed in, the label moves a pixel down and right.
    const int32_t shift = pressed_ ? 1 : 0;
    // All four edges move, so the centred label shifts by one pixel rather than the area growing.
    const RegionRect textRect{client->left + shift, client->top + shift, client->right + shift,
                              client->bottom + shift};
    painter.DrawText(*font_, label_, textRect, look.text,
                     {gfx::HAlign::kCenter, gfx::VAlign::kMiddle, true, true});
}

}  // namespace plat
