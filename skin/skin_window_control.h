#pragma once
// A skin control that owns a child window of its kind and draws it itself: the window is made on
// request, its messages and paint come back here.
#include "skin/skin_base.h"
#include "skin/skin_context.h"
#include "skin/skin_control_window.h"
#include "window_system/input_messages.h"

template <class I>
class CSkinWindowControl : public CSkinBase<I>, public ISkinWindowHandler {
public:
    CSkinWindowControl(SkinKind kind, const SkinContext& context)
        : CSkinBase<I>(kind), context_(context) {}
    // The window goes while this object can still answer its last messages: by the time the
    // base class would destroy it, the handler part is already gone.
    ~CSkinWindowControl() override {
        if (this->window_ != plat::kNoWindow && plat::IsWindow(this->window_))
            plat::DestroyWindow(this->window_);
        this->window_ = plat::kNoWindow;
    }

    bool CreateControlWindow(plat::WindowHandle dialog, int32_t id) override {
        if (this->window_ != plat::kNoWindow)
            return false;
        this->window_ =
            CreateSkinControlWindow(dialog, this->type, this->rect, id, this->visible, *this);
        return this->window_ != plat::kNoWindow;
    }

    // Display controls are see-through to the mouse, as static windows are: a press on a label
    // or picture reaches the dialog below (and drags the window).
    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override {
        if (message == plat::WM_NCHITTEST)
            return plat::HTTRANSPARENT;
        return plat::DefWindowProc(window, message, wParam, lParam);
    }

protected:
    // Redraws the control over the page (the tree composes the page below it first).
    void Repaint() {
        if (this->window_ != plat::kNoWindow)
            plat::InvalidateRect(this->window_, nullptr);
    }
    // Puts the window where the rect says after the rect changed.
    void FollowRect() {
        if (this->window_ != plat::kNoWindow)
            plat::MoveWindow(this->window_, ToRegionRect(this->rect));
    }
    // The rect keeps its origin and takes the size of an image.
    void SizeToImage(const CBitmap& image) {
        this->rect = RectFromPointAndSize({this->rect.left, this->rect.top},
                                          {image.Width(), image.Height()});
    }

    const SkinContext& context_;
};
