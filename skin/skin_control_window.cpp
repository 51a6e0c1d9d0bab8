/*
 * Ties skin controls to child windows. A thread-local map from window handle to handler routes
 * each window's messages and paint calls to its control. Creation parks the handler in t_creating,
 * so that messages arriving during CreateChildWindow, before the handle is returned, still find
 * it. A window's entry goes on WM_DESTROY or on disconnection.
 */
#include "skin/skin_control_window.h"

#include <map>
#include <utility>

#include "window_system/message.h"
#include "window_system/window_tree.h"

namespace {

// The handler of each connected control window of this thread.
std::map<plat::WindowHandle, ISkinWindowHandler*>& Handlers() {
    thread_local std::map<plat::WindowHandle, ISkinWindowHandler*> handlers;
    return handlers;
}

// The handler of the window being created: its first message (WM_CREATE) comes before the
// handle is known to the creator.
thread_local ISkinWindowHandler* t_creating = nullptr;

// A window not yet in the map takes the pending handler, and only once: the first unknown window
// during creation claims it.
ISkinWindowHandler* HandlerOf(plat::WindowHandle window) {
    auto it = Handlers().find(window);
    if (it != Handlers().end())
        return it->second;
    if (t_creating == nullptr)
        return nullptr;
    ISkinWindowHandler* handler = std::exchange(t_creating, nullptr);
    Handlers()[window] = handler;
    return handler;
}

}  // namespace

SkinWindowClass SkinWindowClassOf(SkinKind kind) {
    switch (kind) {
        case SkinKind::kButton:
            return {L"BUTTON", 0x5001000B, false, true};
        case SkinKind::kProgress:
        case SkinKind::kStaticUnused:
            return {L"STATIC", 0x50000001};
        case SkinKind::kScrollBar:
            return {L"SCROLLBAR", 0x50020001, true};
        case SkinKind::kEdit:
            return {L"EDIT", 0x50011080, false, true};
        case SkinKind::kListBox:
            return {L"SysListView32", 0x50000000, true, true};
        case SkinKind::kComboBox:
            return {L"COMBOBOX", 0x50000223, true, true};
        case SkinKind::kForm:
        case SkinKind::kSprite:
        case SkinKind::kText:
        case SkinKind::kSpriteRange:
            break;
    }
    // Kinds without a class of their own fall through to a plain STATIC.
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
    options.tabStop = windowClass.tabStop;
    options.doubleClicks = windowClass.doubleClicks;
    t_creating = &handler;
    const plat::WindowHandle window = plat::CreateChildWindow(
        parent, options,
        [](plat::WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            ISkinWindowHandler* target = HandlerOf(w);
            const intptr_t result = target ? target->HandleMessage(w, message, wParam, lParam)
                                           : plat::DefWindowProc(w, message, wParam, lParam);
            // Erased only after the handler has run, so the handler still receives WM_DESTROY.
            if (message == plat::WM_DESTROY)
                Handlers().erase(w);
            return result;
        });
    // Cleared even when no message claimed it, so a later unknown window cannot pick up this
    // handler.
    t_creating = nullptr;
    if (window == plat::kNoWindow)
        return plat::kNoWindow;
    // Registered again after creation, which covers a window whose messages never reached
    // HandlerOf.
    Handlers()[window] = &handler;
    // Looks the handler up on every paint, so a disconnected or destroyed window paints nothing.
    plat::SetWindowPaintHandler(window, [window](gfx::CPainter& painter) {
        if (ISkinWindowHandler* target = HandlerOf(window))
            target->Paint(painter);
    });
    return window;
}

void DisconnectSkinControlWindow(plat::WindowHandle window) {
    Handlers().erase(window);
    plat::SetWindowPaintHandler(window, {});
}
