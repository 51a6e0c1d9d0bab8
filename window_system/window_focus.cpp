#include "window_system/window_focus.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "window_system/message.h"
#include "window_system/window_tree_internal.h"

namespace plat {

using namespace detail;

namespace {

bool CanTakeFocus(WindowHandle window) {
    for (TreeNode* node = FindNode(window); node; node = FindNode(node->parent)) {
        if (!node->enabled || (node->parent != kNoWindow && !node->visible))
            return false;
    }
    return FindNode(window) != nullptr;
}

void MoveFocus(WindowHandle to) {
    TreeState& state = Trees();
    const WindowHandle from = state.focus;
    if (from == to)
        return;
    state.focus = to;
    if (from != kNoWindow && FindNode(from))
        SendMessage(from, WM_KILLFOCUS, to, 0);
    // NOTE: the old window's procedure may have moved the focus again; that choice stands.
    if (to != kNoWindow && Trees().focus == to && FindNode(to))
        SendMessage(to, WM_SETFOCUS, from, 0);
}

void CollectTabStops(WindowHandle window, std::vector<TreeNode*>& out) {
    TreeNode* node = FindNode(window);
    std::vector<TreeNode*> children;
    for (WindowHandle child : node->children) {
        TreeNode* c = FindNode(child);
        if (c->visible && c->enabled)
            children.push_back(c);
    }
    std::sort(children.begin(), children.end(),
              [](const TreeNode* a, const TreeNode* b) { return a->sequence < b->sequence; });
    for (TreeNode* child : children) {
        if (child->tabStop)
            out.push_back(child);
        CollectTabStops(child->handle, out);
    }
}

void TabFrom(WindowHandle topLevel, bool backwards) {
    std::vector<TreeNode*> stops;
    CollectTabStops(topLevel, stops);
    if (stops.empty())
        return;
    const WindowHandle focus = Trees().focus;
    auto at = std::find_if(stops.begin(), stops.end(),
                           [&](const TreeNode* n) { return n->handle == focus; });
    size_t next;
    if (at == stops.end())
        next = backwards ? stops.size() - 1 : 0;
    else if (backwards)
        next = at == stops.begin() ? stops.size() - 1 : size_t(at - stops.begin()) - 1;
    else
        next = (size_t(at - stops.begin()) + 1) % stops.size();
    // On first, so that the window gaining the focus already sees them on; it is redrawn
    // with its cue when they were off.
    const bool cuesWereOn = Trees().focusCues;
    Trees().focusCues = true;
    MoveFocus(stops[next]->handle);
    const WindowHandle now = Trees().focus;
    if (!cuesWereOn && now != kNoWindow && FindNode(now))
        InvalidateRect(now, nullptr);
}

// The window keys go to: the focus when it lies in this tree.
WindowHandle KeyTarget(WindowHandle topLevel) {
    const WindowHandle focus = Trees().focus;
    return focus != kNoWindow && IsSelfOrDescendant(focus, topLevel) ? focus : topLevel;
}

// Dialog navigation; true when the key was used up by it.
bool Navigate(WindowHandle topLevel, uint32_t key, intptr_t modifiers) {
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE)
        return false;
    const WindowHandle target = KeyTarget(topLevel);
    const intptr_t code = target == topLevel ? 0 : SendMessage(target, WM_GETDLGCODE, key, 0);
    if (key == VK_TAB) {
        if (code & DLGC_WANTTAB)
            return false;
        TabFrom(topLevel, (modifiers & kKeyShift) != 0);
        return true;
    }
    if (code & DLGC_WANTALLKEYS)
        return false;
    if (key == VK_ESCAPE) {
        SendMessage(topLevel, WM_COMMAND, MakeCommandParam(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    // The answer above ran the focused window's code: check again that it may still click.
    if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && CanTakeFocus(target)) {
        SendMessage(topLevel, WM_COMMAND,
                    MakeCommandParam(uint16_t(GetDlgCtrlID(target)), BN_CLICKED), intptr_t(target));
    } else {
        SendMessage(topLevel, WM_COMMAND, MakeCommandParam(IDOK, BN_CLICKED), 0);
    }
    return true;
}

bool IsEnabledTopLevel(WindowHandle topLevel) {
    TreeNode* root = FindNode(topLevel);
    return root && root->parent == kNoWindow && root->enabled;
}

}  // namespace

namespace detail {

void DropFocusOf(WindowHandle window, bool destroyed) {
    TreeState& state = Trees();
    if (state.focus == kNoWindow || !IsSelfOrDescendant(state.focus, window))
        return;
    TreeNode* root = FindRoot(window);
    const WindowHandle heir = root && root->handle != window ? root->handle : kNoWindow;
    if (destroyed && state.focus == window) {
        // The dying window hears nothing more; its heir still learns that it has the focus.
        state.focus = kNoWindow;
    }
    MoveFocus(heir);
}

void HideFocusCues() {
    TreeState& state = Trees();
    if (!state.focusCues)
        return;
    state.focusCues = false;
    if (state.focus != kNoWindow && FindNode(state.focus))
        InvalidateRect(state.focus, nullptr);
}

}  // namespace detail

bool FocusCuesShown() {
    return Trees().focusCues;
}

bool SetFocus(WindowHandle window) {
    if (window != kNoWindow && !CanTakeFocus(window))
        return false;
    MoveFocus(window);
    return true;
}

WindowHandle GetFocus() {
    return Trees().focus;
}

bool DeliverKey(WindowHandle topLevel, uint32_t key, intptr_t modifiers, bool down) {
    if (!IsEnabledTopLevel(topLevel))
        return false;
    if (down && Navigate(topLevel, key, modifiers))
        return true;
    SendMessage(KeyTarget(topLevel), down ? WM_KEYDOWN : WM_KEYUP, key, modifiers);
    return true;
}

bool DeliverText(WindowHandle topLevel, std::string_view utf8) {
    if (!IsEnabledTopLevel(topLevel))
        return false;
    const std::string bytes(utf8);
    const std::wstring text = FromUtf8(bytes);
    // Invalid sequences come back as U+FFFD, which does not encode to the same bytes.
    if (ToUtf8(text) != bytes)
        return false;
    for (wchar_t c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    for (wchar_t c : text) {
        // NOTE: a receiver may move the focus; each character goes where the focus is now.
        SendMessage(KeyTarget(topLevel), WM_CHAR, uintptr_t(c), 0);
    }
    return true;
}

}  // namespace plat
