#pragma once
// Keyboard input of the window tree: the focus, dialog navigation (Tab, Shift+Tab, Enter,
// Escape) and typed text. The Deliver* calls are what a backend feeds in; they run the
// receivers' procedures synchronously on the calling thread (the owner of the tree).
#include <cstdint>
#include <string_view>

#include "window_system/input_messages.h"
#include "window_system/window.h"

namespace plat {

// Gives the calling thread's keyboard focus to the window (kNoWindow: to nobody). The window
// losing it gets WM_KILLFOCUS, then the new one WM_SETFOCUS. False, changing nothing, for a window
// that is unknown, hidden (or under a hidden parent) or disabled.
bool SetFocus(WindowHandle window);
WindowHandle GetFocus();

// Whether a focused control draws its focus cue: from the moment Tab or Shift+Tab moves the
// focus until the next mouse press on a window of this thread, as desktop toolkits show the
// cue only to someone who navigates with the keyboard. The focused window is redrawn when the
// answer changes.
bool FocusCuesShown();

// A key pressed (down) or released with the modifiers (kKey* flags) held. Presses go through the
// dialog navigation first, unless the focused window keeps the key (its WM_GETDLGCODE answer):
// - Tab (DLGC_WANTTAB keeps it) moves the focus to the next enabled, visible tab-stop window of
//   the top level in creation order, Shift+Tab to the previous one, both wrapping around;
// - Enter (DLGC_WANTALLKEYS keeps it) sends the top level WM_COMMAND with BN_CLICKED: from the
//   focused window when it answers DLGC_DEFPUSHBUTTON or DLGC_UNDEFPUSHBUTTON, else with IDOK;
// - Escape (DLGC_WANTALLKEYS keeps it) sends the top level WM_COMMAND with IDCANCEL.
// Every other key, and every release, goes as WM_KEYDOWN / WM_KEYUP to the focused window, or
// to the top level when the focus is outside its tree. False when the top level is unknown or
// disabled.
bool DeliverKey(WindowHandle topLevel, uint32_t key, intptr_t modifiers, bool down);

// Typed text in UTF-8: one WM_CHAR per code point to the focused window (or the top level).
// False, with nothing delivered, for invalid UTF-8 or a control character (keys carry those).
bool DeliverText(WindowHandle topLevel, std::string_view utf8);

}  // namespace plat
