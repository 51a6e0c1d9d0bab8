#pragma once
// A push button of the system's own plain look (drawn with gfx, never with a theme): a child
// window that shows its label and its state (normal, hover, pressed, focused, default, disabled)
// and tells its parent WM_COMMAND with BN_CLICKED and its identifier when clicked. A click is a
// press and release of the left button inside it, or Space when it has the focus; Enter on a
// focused button reaches the top level through the dialog navigation (window_focus.h) with the
// same command. A disabled button gets no input, so it never clicks. Owner thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/font.h"
#include "gfx/painter.h"
#include "window_system/window.h"

namespace plat {

class CPlainButton {
public:
    // Makes the button as a tab-stop child of `parent` at `rect` (parent coordinates). The font
    // is not owned and must outlive the button; null draws no label. Null when the parent is not
    // a window of this thread's tree.
    static std::unique_ptr<CPlainButton> Create(WindowHandle parent, int32_t id,
                                                const RegionRect& rect, std::wstring label,
                                                gfx::CFont* font);
    // Destroys the window unless it is already gone (destroyed with its parent).
    ~CPlainButton();
    CPlainButton(const CPlainButton&) = delete;
    CPlainButton& operator=(const CPlainButton&) = delete;

    // kNoWindow once the window was destroyed.
    WindowHandle Window() const { return window_; }
    const std::wstring& Label() const { return label_; }
    void SetLabel(std::wstring label);
    void SetEnabled(bool enabled);
    // The default button is framed more strongly: it is the one Enter clicks.
    void SetDefault(bool isDefault);
    bool IsDefault() const { return default_; }
    // Shown pushed in: the mouse holds it with the pointer inside, or Space is held.
    bool IsPressed() const { return pressed_; }
    // The mouse is over it.
    bool IsHot() const { return hot_; }

private:
    CPlainButton() = default;
    intptr_t Proc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Paint(gfx::CPainter& painter);
    void SetPressed(bool pressed);
    void SetHot(bool hot);
    void Invalidate();
    // Tells the parent; the last thing done, as the parent may destroy the button.
    void Click();

    WindowHandle window_ = kNoWindow;
    std::wstring label_;
    gfx::CFont* font_ = nullptr;
    bool default_ = false;
    bool pressed_ = false;
    bool hot_ = false;
    bool mouseHeld_ = false;  // the left button went down inside and is still down
    bool spaceHeld_ = false;
};

// Colours of one state of a plain button.
struct PlainButtonLook {
    gfx::Color face;
    gfx::Color border;
    gfx::Color text;
    int32_t borderWidth = 1;
    bool focusRing = false;
};

struct PlainButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hot = false;
    bool focused = false;
    bool isDefault = false;
};

PlainButtonLook LookOfPlainButton(const PlainButtonState& state);

}  // namespace plat
