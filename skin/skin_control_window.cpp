#include "skin/skin_control_window.h"

#include "platform/window_tree.h"

SkinWindowClass SkinWindowClassOf(SkinKind kind) {
    switch (kind) {
        case SkinKind::kButton:
            return {L"BUTTON", 0x5001000B};
        case SkinKind::kProgress:
        case SkinKind::kStaticUnused:
            return {L"STATIC", 0x50000001};
        case SkinKind::kScrollBar:
            return {L"SCROLLBAR", 0x50020001};
        case SkinKind::kEdit:
            return {L"EDIT", 0x50011080};
        case SkinKind::kListBox:
            return {L"SysListView32", 0x50000000};
        case SkinKind::kComboBox:
            return {L"COMBOBOX", 0x50000223};
        case SkinKind::kForm:
        case SkinKind::kSprite:
        case SkinKind::kText:
        case SkinKind::kSpriteRange:
            break;
    }
    return {L"STATIC", 0x50000000};
}

RegionRect ToRegionRect(const ThemeRect& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

plat::WindowHandle CreateSkinControlWindow(plat::WindowHandle parent, SkinKind kind,
                                           const ThemeRect& rect, int32_t id, bool visible,
                                           ISkinWindowHandler& handler) {
    const SkinWindowClass windowClass = SkinWindowClassOf(kind);
    plat::ChildWindowOptions options;
    options.className = windowClass.className;
    options.id = id;
    options.rect = ToRegionRect(rect);
    options.visible = visible;
    options.tabStop = (windowClass.style & kSkinStyleTabStop) != 0;
    ISkinWindowHandler* target = &handler;
    const plat::WindowHandle window = plat::CreateChildWindow(
        parent, options,
        [target](plat::WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return target->HandleMessage(w, message, wParam, lParam);
        });
    if (window == plat::kNoWindow)
        return plat::kNoWindow;
    plat::SetWindowPaintHandler(window,
                                [target](gfx::CPainter& painter) { target->Paint(painter); });
    return window;
}
