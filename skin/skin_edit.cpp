#include "skin/skin_edit.h"

#include <tinyxml2.h>

#include "window_system/message.h"
#include "window_system/window_tree.h"

CSkinEdit::CSkinEdit(const SkinContext& context)
    : CSkinWindowControl<ISkinEdit>(SkinKind::kEdit, context) {}

bool CSkinEdit::Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) {
    LoadCommonAttributes(element);
    const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
    ThemePair size;
    BitmapPtr texture;
    if (LoadContextImage(context_, &element, "texture", texture) && texture) {
        size = {texture->Width(), texture->Height()};
    } else {
        size = ThemePairValue(source, "size").value_or(ThemePair{});
    }
    if (size.x <= 0 || size.y <= 0)
        return false;
    rect = RectFromPointAndSize({rect.left, rect.top}, size);

    // The theme names no font for the field: it writes in the desktop's usual face.
    font_ = gfx::CFont::Create({"sans-serif", gfx::CFont::kDefaultHeight});
    if (!font_)
        return false;
    field_.SetFont(font_.get());
    field_.SetColors(gfx::Color::FromColorRef(ThemeColor(source, "fontColor").value_or(0)),
                     gfx::Color::FromColorRef(ThemeColor(source, "bgColor").value_or(0xFFFFFF)));
    return true;
}

intptr_t CSkinEdit::HandleMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
    // Enter in the field presses the page's default button, as in any form; without one the
    // field keeps Enter, so that typing never ends in the dialog's close question.
    if (message == plat::WM_GETDLGCODE && wParam == plat::VK_RETURN &&
        plat::SendMessage(plat::GetParent(window), kSkinQueryDefaultButton, 0, 0) != 0)
        return 0;
    return field_.HandleMessage(window, message, wParam, lParam);
}
