#pragma once
// The plain message box of the window system: a normal top-level window of the thread's display,
// centred on the work area, with the caption as its title, an icon, the text and one to two push
// buttons, all drawn with gfx and the system's font (never with a theme), so that it works
// before and without any theme. It ends with the answer of a button: Enter clicks the focused
// button (the default one at first), Escape and closing the window give the cancelling answer
// (Cancel, No, or OK when that is the only button). Owner thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "plain_controls/dialogs/message_box_icon.h"
#include "plain_controls/dialogs/message_box_layout.h"
#include "plain_controls/plain_button.h"
#include "window_system/modal_loop.h"
#include "window_system/window.h"

namespace plat {

enum class MessageBoxButtons { kOk, kYesNo, kRetryCancel };

// Values are the buttons' control identifiers, as the system's peers number them.
enum class MessageBoxResult : uint16_t { kOk = 1, kCancel = 2, kRetry = 4, kYes = 6, kNo = 7 };

struct MessageBoxRequest {
    std::wstring caption;
    std::wstring text;
    MessageBoxIcon icon = MessageBoxIcon::kNone;
    MessageBoxButtons buttons = MessageBoxButtons::kOk;
};

// What Escape and closing the window answer.
MessageBoxResult CancelAnswerOf(MessageBoxButtons buttons);

class CMessageBox {
public:
    // Shows the box on the thread's display with the first button focused. Null without a
    // display or a font, or when the window cannot be made.
    static std::unique_ptr<CMessageBox> Open(const MessageBoxRequest& request);
    // Destroys the window.
    ~CMessageBox();
    CMessageBox(const CMessageBox&) = delete;
    CMessageBox& operator=(const CMessageBox&) = delete;

    WindowHandle Window() const { return window_; }
    // Set once the box was answered; the window hides then.
    const std::optional<MessageBoxResult>& Result() const { return result_; }
    // True once answered (the flag a modal loop waits for).
    const bool& Ended() const { return ended_; }
    const MessageBoxLayout& Layout() const { return layout_; }
    // The button giving this answer; kNoWindow when the box has none.
    WindowHandle ButtonWindow(MessageBoxResult answer) const;

private:
    CMessageBox() = default;
    intptr_t Proc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Paint(gfx::CPainter& painter);
    void OnCommand(uint16_t id);
    // The close mark works like a button: pressed and released on it, it closes the box.
    void OnMouse(WindowHandle window, uint32_t message, intptr_t lParam);
    void End(MessageBoxResult answer);

    WindowHandle window_ = kNoWindow;
    MessageBoxButtons buttonSet_ = MessageBoxButtons::kOk;
    std::wstring caption_;
    gfx::FontPtr font_;
    BitmapPtr icon_;
    MessageBoxLayout layout_;
    std::vector<MessageBoxResult> answers_;  // one per button, in order
    std::vector<std::unique_ptr<CPlainButton>> buttons_;
    std::optional<MessageBoxResult> result_;
    bool ended_ = false;
    bool closeHeld_ = false;     // the left button went down on the close mark
    bool closePressed_ = false;  // ... and the mouse is on it now
};

// Shows the box and runs the thread's messages through `round` until it is answered. The
// cancelling answer when the window went away unanswered (or a quit came, which is passed on);
// nullopt when the box could not be shown.
std::optional<MessageBoxResult> RunMessageBox(const MessageBoxRequest& request,
                                              const DisplayRound& round);

}  // namespace plat
