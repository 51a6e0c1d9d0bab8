#pragma once
// Messages, key codes and answers of the window tree: painting order, mouse, keyboard and focus.
// Numbers keep the values the toolkit's peers use, so message tables read the same everywhere.
#include <cstdint>

namespace plat {

constexpr uint32_t WM_SETFOCUS = 0x0007;   // wParam: the window that lost the focus (or 0)
constexpr uint32_t WM_KILLFOCUS = 0x0008;  // wParam: the window that gets the focus (or 0)
constexpr uint32_t WM_ENABLE = 0x000A;     // wParam: 1 enabled, 0 disabled
// A child window was shown (wParam 1) or hidden (wParam 0) by ShowWindow.
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_NCHITTEST = 0x0084;  // lParam: point in the window's coordinates
constexpr uint32_t WM_GETDLGCODE = 0x0087;
constexpr uint32_t WM_KEYUP = 0x0101;
// One Unicode code point of typed text in wParam.
constexpr uint32_t WM_CHAR = 0x0102;
// Mouse messages carry the point in the receiver's coordinates in lParam (PointFromParam) and
// the pressed buttons and modifiers (MK_*) in wParam.
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
// A second left press soon after the first at about the same place, instead of its
// WM_LBUTTONDOWN, for windows that ask for double clicks.
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
// The wheel turned: the signed delta in the high word of wParam (positive away from the user,
// 120 a notch), the point as for the other mouse messages.
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
// lParam: the window that takes the capture (or 0).
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;

// Answers to WM_NCHITTEST: transparent lets the point fall through to the window below.
constexpr intptr_t HTTRANSPARENT = -1;
constexpr intptr_t HTCLIENT = 1;

// Answers to WM_GETDLGCODE: which navigation keys the focused window keeps for itself, and
// whether it is a push button (Enter then clicks it).
constexpr intptr_t DLGC_WANTTAB = 0x0002;
constexpr intptr_t DLGC_WANTALLKEYS = 0x0004;
constexpr intptr_t DLGC_DEFPUSHBUTTON = 0x0010;
constexpr intptr_t DLGC_UNDEFPUSHBUTTON = 0x0020;

// WM_COMMAND identifiers of the keyboard's default (Enter) and cancel (Escape) actions, and the
// notification code of a click (high word of wParam).
constexpr uint16_t IDOK = 1;
constexpr uint16_t IDCANCEL = 2;
constexpr uint16_t BN_CLICKED = 0;

// wParam of mouse messages.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;

// Key codes (wParam of WM_KEYDOWN and WM_KEYUP). Letters and digits are their upper-case ASCII.
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;  // Page Up
constexpr uint32_t VK_NEXT = 0x22;   // Page Down
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;

// lParam of WM_KEYDOWN and WM_KEYUP: the modifier keys held with the key.
constexpr intptr_t kKeyShift = 0x1;
constexpr intptr_t kKeyControl = 0x2;
constexpr intptr_t kKeyAlt = 0x4;

enum class MouseButton { kLeft, kRight };

// A point as mouse messages carry it: x in the low 16 bits, y in the next 16, both signed, so a
// captured mouse left or above the window arrives with negative coordinates. Coordinates beyond
// 16 bits are held at the nearest end instead of wrapping to the other side.
constexpr intptr_t MakePointParam(int32_t x, int32_t y) {
    auto held = [](int32_t v) {
        return uint16_t(int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
    };
    return intptr_t(uint32_t(held(x)) | (uint32_t(held(y)) << 16));
}
constexpr int32_t PointXFromParam(intptr_t lParam) {
    return int16_t(uint16_t(uintptr_t(lParam) & 0xFFFF));
}
constexpr int32_t PointYFromParam(intptr_t lParam) {
    return int16_t(uint16_t((uintptr_t(lParam) >> 16) & 0xFFFF));
}

// wParam of WM_COMMAND: identifier in the low word, notification code in the high word.
constexpr uintptr_t MakeCommandParam(uint16_t id, uint16_t code) {
    return uintptr_t(id) | (uintptr_t(code) << 16);
}

}  // namespace plat
