#pragma once
// A single-line edit field ("edit") in the theme's colours: the window system's edit field, sized
// by a texture (not drawn) or by "size".
#include "gfx/font.h"
#include "plain_controls/edit_control.h"
#include "skin/skin_window_control.h"

class ISkinEdit : public ISkinable {};

class CSkinEdit final : public CSkinWindowControl<ISkinEdit> {
public:
    explicit CSkinEdit(const SkinContext& context);

    // Fails without a size (from "texture", else "size" of the element or profile) of two
    // positive sides, or when no font can be made for the field.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;

    const plat::CEditControl& Field() const { return field_; }

    intptr_t HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    void Paint(gfx::CPainter& painter) override { field_.Paint(painter); }

private:
    gfx::FontPtr font_;
    plat::CEditControl field_;
};
