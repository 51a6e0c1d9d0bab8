// The dialog's messages: control events to the listener, the hooks of the logic object, dragging
// by the background and the animation tick.
#include <algorithm>

#include "skin/control_ids.h"
#include "skin/skin_control_window.h"
#include "skin/skin_dialog.h"
#include "skin/skin_sprite_range.h"
#include "window_system/display.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace {

// Notification code of a combo box whose selection changed.
constexpr uint16_t kComboSelectionChanged = 1;
// Scroll bars tell their parent of a scroll; the bar itself handles it when reflected.
constexpr uint32_t kHorizontalScroll = 0x0114;
constexpr uint32_t kVerticalScroll = 0x0115;

bool IsHookedMessage(uint32_t message) {
    return message == plat::WM_COPYDATA ||
           (message >= kFirstHookedMessage && message <= kLastHookedMessage) ||
           (message >= plat::WM_APP && message < kFirstReservedMessage);
}

}  // namespace

intptr_t CDialog::HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    if (IsHookedMessage(message))
        return messageHook_ ? messageHook_(message, wParam, lParam) : 0;
    switch (message) {
        case plat::WM_COMMAND:
            RouteCommand(wParam, lParam);
            return 0;
        case kSkinQueryDefaultButton:
            return ActiveDefaultButton() != plat::kNoWindow ? 1 : 0;
        case kHorizontalScroll:
        case kVerticalScroll:
            Reflect(message, wParam, lParam);
            return 0;
        case plat::WM_CLOSE:
            // The desktop's close button asks as the caption's close button does.
            if (notify_)
                notify_->OnBtnClicked(kCloseControlId);
            return 0;
        case plat::WM_LBUTTONDOWN:
            // Only the background reaches here: the controls take the presses on themselves.
            plat::ReleaseCapture();
            if (plat::IDisplay* display = plat::GetThreadDisplay())
                display->BeginWindowDrag(window);
            return 0;
        case plat::WM_LBUTTONUP:
        case plat::WM_MOUSEMOVE:
            return 0;
        case plat::WM_ENTERSIZEMOVE:
            inMove_ = true;
            return 0;
        case plat::WM_EXITSIZEMOVE:
            OnExitSizeMove();
            return 0;
        case plat::WM_TIMER:
            if (timerHook_ && timerHook_(wParam))
                return 0;
            if (wParam == kAnimationTimerId)
                OnAnimationTick();
            return 0;
        case plat::WM_DESTROY:
            window_ = plat::kNoWindow;
            break;
        default:
            break;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

void CDialog::RouteCommand(uintptr_t wParam, intptr_t lParam) {
    const uint16_t id = uint16_t(wParam & 0xFFFF);
    const uint16_t code = uint16_t((wParam >> 16) & 0xFFFF);
    if (code == plat::BN_CLICKED) {
        // Enter away from a push button comes as IDOK: the page's default button takes it as if
        // clicked, and without one it asks to close, as Escape (IDCANCEL) does.
        if (id == plat::IDOK) {
            const plat::WindowHandle button = ActiveDefaultButton();
            if (button != plat::kNoWindow) {
                if (notify_)
                    notify_->OnBtnClicked(int32_t(uint16_t(plat::GetDlgCtrlID(button))));
                return;
            }
        }
        if (notify_)
            notify_->OnBtnClicked(id == plat::IDOK || id == plat::IDCANCEL ? kCloseControlId
                                                                           : int32_t(id));
        return;
    }
    if (code == kComboSelectionChanged) {
        if (notify_)
            notify_->OnCBNSelChange(wParam);
        return;
    }
    Reflect(plat::WM_COMMAND, wParam, lParam);
}

plat::WindowHandle CDialog::ActiveDefaultButton() const {
    const auto form = std::find_if(forms_.begin(), forms_.end(),
                                   [this](const auto& f) { return f->GetId() == currentForm_; });
    if (form == forms_.end())
        return plat::kNoWindow;
    for (uint32_t index = 0; index < (*form)->GetControlCount(); ++index) {
        ISkinable* control = (*form)->GetControl(index);
        // Only buttons are asked: a field asks this dialog in turn when asked about Enter.
        if (control->GetType() != SkinKind::kButton)
            continue;
        const plat::WindowHandle window = *control->GetWindowHandle();
        if (window == plat::kNoWindow || !plat::IsWindowVisible(window) ||
            !plat::IsWindowEnabled(window))
            continue;
        // Asked as for Enter: a disabled button keeps Enter and so is no default then.
        if (plat::SendMessage(window, plat::WM_GETDLGCODE, plat::VK_RETURN, 0) &
            plat::DLGC_DEFPUSHBUTTON)
            return window;
    }
    return plat::kNoWindow;
}

void CDialog::Reflect(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // lParam names the sending control; only a window of this dialog gets the message back.
    const plat::WindowHandle sender = plat::WindowHandle(lParam);
    if (sender == plat::kNoWindow || sender == window_ || plat::GetAncestor(sender) != window_)
        return;
    plat::SendMessage(sender, message + kReflectedMessageBase, wParam, lParam);
}

void CDialog::OnExitSizeMove() {
    const std::optional<RegionRect> current = plat::GetWindowRect(window_);
    if (sizeLock_ && current &&
        (current->Width() != lockedWidth_ || current->Height() != lockedHeight_)) {
        plat::MoveWindow(window_, {current->left, current->top, current->left + lockedWidth_,
                                   current->top + lockedHeight_});
    }
    sizeLock_ = false;
    inMove_ = false;
}

void CDialog::OnAnimationTick() {
    // Kept non-negative and a multiple of 8 when it wraps after years of ticks.
    animationCounter_ = int32_t((uint32_t(animationCounter_) + 8u) & 0x7FFFFFFFu);
    ISkinForm* form = FindForm(currentForm_);
    if (!form)
        return;
    for (uint32_t index = 0; index < form->GetControlCount(); ++index) {
        ISkinable* control = form->GetControl(index);
        if (control->GetType() != SkinKind::kSpriteRange || !control->IsVisible())
            continue;
        auto* range = dynamic_cast<ISkinSpriteRange*>(control);
        if (!range)
            continue;
        range->SetAnimationCounter(animationCounter_);
        if (range->HasFrames())
            plat::InvalidateRect(*range->GetWindowHandle(), nullptr);
    }
}
