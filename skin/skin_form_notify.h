#pragma once
// The listener of the dialog's control events (the logic object implements it).
#include <cstdint>

#include "skin/skin_object.h"

class ISkinFormNotify : public IUnk {
public:
    // A button was clicked: its control identifier (the keyboard's default and cancel actions
    // arrive as the identifier of "close").
    virtual void OnBtnClicked(int32_t id) = 0;
    // A combo box changed its selection: the whole WM_COMMAND wParam (identifier and code).
    virtual void OnCBNSelChange(uintptr_t wParam) = 0;
};
