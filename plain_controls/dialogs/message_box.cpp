/*
 * Builds and runs a modal message box with a caption, an optional icon, wrapped text and one of
 * three button sets. ButtonsOf turns the set into answers and labels. Open makes the window and
 * one button per answer, with the answer's value as the button's id. Every way of ending goes
 * through End, which records the answer and hides the window; Escape, the close box and WM_CLOSE
 * all give CancelAnswerOf the set. RunMessageBox waits on the ended flag and falls back to that
 * same cancel answer when no answer was recorded.
 */
#include "plain_controls/dialogs/message_box.h"

#include "plain_controls/plain_drawing.h"
#include "plain_controls/plain_palette.h"
#include "window_system/display.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"
#include "window_system/window_tree.h"

namespace plat {

namespace {

using namespace plain_palette;

struct ButtonChoice {
    MessageBoxResult answer;
    const wchar_t* label;
};

// The first choice becomes the default and focused button. An unlisted enum value gives no
// choices.
std::vector<ButtonChoice> ButtonsOf(MessageBoxButtons buttons) {
    switch (buttons) {
        case MessageBoxButtons::kOk:
            return {{MessageBoxResult::kOk, L"OK"}};
        case MessageBoxButtons::kYesNo:
            return {{MessageBoxResult::kYes, L"Yes"}, {MessageBoxResult::kNo, L"No"}};
        case MessageBoxButtons::kRetryCancel:
            return {{MessageBoxResult::kRetry, L"Retry"}, {MessageBoxResult::kCancel, L"Cancel"}};
    }
    return {};
}

// Line ends become spaces, so the caption stays on one line. Every other unit goes through
// ShownCharacter.
std::wstring Shown(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text)
        shown += c == L'\n' || c == L'\r' ? L' ' : wchar_t(ShownCharacter(char32_t(c)));
    return shown;
}

}  // namespace

// The answer that Escape, the close box and closing the window mean: the only answer for an OK
// box, No for Yes/No, and Cancel for Retry/Cancel.
MessageBoxResult CancelAnswerOf(MessageBoxButtons buttons) {
    switch (buttons) {
        case MessageBoxButtons::kOk:
            return MessageBoxResult::kOk;
        case MessageBoxButtons::kYesNo:
            return MessageBoxResult::kNo;
        case MessageBoxButtons::kRetryCancel:
            return MessageBoxResult::kCancel;
    }
    return MessageBoxResult::kCancel;
}

std::unique_ptr<CMessageBox> CMessageBox::Open(const MessageBoxRequest& request) {
    IDisplay* display = GetThreadDisplay();
    if (!display)
        return nullptr;
    std::unique_ptr<CMessageBox> box(new CMessageBox);
    box->font_ = gfx::CFont::Create({"sans-serif", kFontHeight});
    if (!box->font_)
        return nullptr;
    box->buttonSet_ = request.buttons;
    // The title bar shows no line ends or control characters either.
    box->caption_ = Shown(request.caption);
    box->icon_ = DrawMessageBoxIcon(request.icon, MessageBoxLayout::kIconSize);
    const std::vector<ButtonChoice> choices = ButtonsOf(request.buttons);
    std::vector<std::wstring> labels;
    for (const ButtonChoice& choice : choices)
        labels.push_back(choice.label);
    box->layout_ = LayOutMessageBox(*box->font_, box->caption_, request.text, box->icon_ != nullptr,
                                    labels, display->WorkArea());

    WindowOptions options;
    options.className = L"PlainMessageBox";
    options.title = box->caption_;
    options.topLevel = true;
    // The lambdas capture the raw object pointer. It stays valid when the unique_ptr is returned,
    // because moving the pointer does not move the object, and the window dies with the object.
    CMessageBox* self = box.get();
    box->window_ = display->CreateTopLevel(
        options,
        [self](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return self->Proc(window, message, wParam, lParam);
        },
        box->layout_.bounds);
    if (box->window_ == kNoWindow)
        return nullptr;
    SetWindowPaintHandler(box->window_, [self](gfx::CPainter& painter) { self->Paint(painter); });
    for (size_t i = 0; i < choices.size(); ++i) {
        std::unique_ptr<CPlainButton> button =
            CPlainButton::Create(box->window_, int32_t(choices[i].answer), box->layout_.buttons[i],
                                 choices[i].label, box->font_.get());
        if (!button)
            return nullptr;
        // answers_ and buttons_ grow in step, so index i in one matches index i in the other, as
        // ButtonWindow relies on.
        box->answers_.push_back(choices[i].answer);
        box->buttons_.push_back(std::move(button));
    }
    box->buttons_.front()->SetDefault(true);
    ShowWindow(box->window_, true);
    SetFocus(box->buttons_.front()->Window());
    return box;
}

CMessageBox::~CMessageBox() {
    // The buttons' windows go with the box's; their objects only forget them.
    if (window_ != kNoWindow)
        DestroyWindow(window_);
}

WindowHandle CMessageBox::ButtonWindow(MessageBoxResult answer) const {
    for (size_t i = 0; i < answers_.size(); ++i) {
        if (answers_[i] == answer)
            return buttons_[i]->Window();
    }
    return kNoWindow;
}

void CMessageBox::End(MessageBoxResult answer) {
    if (ended_)
        return;
    result_ = answer;
    ended_ = true;
    // Hidden, not destroyed: the answer may come from inside a button's own message.
    ShowWindow(window_, false);
}

void CMessageBox::OnCommand(uint16_t id) {
    // Escape comes as IDCANCEL; the Cancel button has that identifier too.
    if (id == IDCANCEL) {
        // IDCANCEL is tested before the answer match. The Retry/Cancel box therefore gives its
        // cancel answer here, and so does Escape in the other sets.
        End(CancelAnswerOf(buttonSet_));
        return;
    }
    for (MessageBoxResult answer : answers_) {
        if (uint16_t(answer) == id) {
            End(answer);
            return;
        }
    }
    // Enter while no button has the focus: the default button.
    if (id == IDOK && !answers_.empty())
        End(answers_.front());
}

void CMessageBox::OnMouse(WindowHandle window, uint32_t message, intptr_t lParam) {
    const int32_t x = PointXFromParam(lParam);
    const int32_t y = PointYFromParam(lParam);
    // Whether the close box was hit is worked out for every mouse message, since moving on and off
    // it while holding changes how it is drawn.
    const bool onClose = layout_.closeBox.Contains(x, y);
    if (message == WM_LBUTTONDOWN) {
        if (onClose) {
            // closeHeld_ records that the press began on the close box. closePressed_ records
            // whether the pointer is over it now. Capture keeps the moves and the release coming
            // to this window even when the pointer leaves it.
            closeHeld_ = closePressed_ = true;
            SetCapture(window);
            InvalidateRect(window, &layout_.closeBox);
        } else {
            DragByCaption(window, layout_.caption, x, y);
        }
        return;
    }
    // Moves and releases that do not follow a press on the close box are ignored.
    if (!closeHeld_)
        return;
    if (closePressed_ != onClose) {
        closePressed_ = onClose;
        InvalidateRect(window, &layout_.closeBox);
    }
    if (message == WM_LBUTTONUP) {
        ReleaseCapture();
        // Releasing away from the close box cancels the press without an answer.
        if (onClose)
            End(CancelAnswerOf(buttonSet_));
    }
}

intptr_t CMessageBox::Proc(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) {
    switch (message) {
        case WM_COMMAND:
            if (uint16_t(wParam >> 16) == BN_CLICKED)
                OnCommand(uint16_t(wParam & 0xFFFF));
            return 0;
        case WM_CLOSE:
            End(CancelAnswerOf(buttonSet_));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            OnMouse(window, message, lParam);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing capture in any way drops the press and redraws the close box unpressed.
            if (closeHeld_) {
                closeHeld_ = closePressed_ = false;
                InvalidateRect(window, &layout_.closeBox);
            }
            return 0;
        case WM_DESTROY:
            window_ = kNoWindow;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void CMessageBox::Paint(gfx::CPainter& painter) {
    const RegionRect all{0, 0, layout_.bounds.Width(), layout_.bounds.Height()};
    painter.Fill(all, kBody);
    DrawPlainCaption(painter, *font_, caption_, layout_.caption,
                     {layout_.caption.left + MessageBoxLayout::kPadding, layout_.caption.top,
                      layout_.closeBox.left, layout_.caption.bottom});
    if (closePressed_)
        painter.Fill(layout_.closeBox, kClosePressed);
    painter.DrawText(*font_, L"\u00D7", layout_.closeBox, kCaptionText,
                     {gfx::HAlign::kCenter, gfx::VAlign::kMiddle, true, true});
    painter.Fill(layout_.footer, kFooterBand);
    // A 1-pixel line across the top of the footer band.
    painter.Fill(
        {layout_.footer.left, layout_.footer.top, layout_.footer.right, layout_.footer.top + 1},
        kFooterLine);
    if (icon_)
        (void)painter.BlendAt(layout_.icon.left, layout_.icon.top, *icon_);
    {
        gfx::CPainterStateSaver saver(painter);
        // Clipping to the text rectangle keeps every wrapped line inside it. Each line gets one
        // lineHeight row, starting at the text rectangle's top.
        painter.ClipTo(layout_.text);
        int32_t y = layout_.text.top;
        for (const std::wstring& line : layout_.lines.lines) {
            const RegionRect row{layout_.text.left, y, layout_.text.right, y + layout_.lineHeight};
            painter.DrawText(*font_, line, row, kText,
                             {gfx::HAlign::kLeft, gfx::VAlign::kTop, true, true});
            y += layout_.lineHeight;
        }
    }
    // The desktop draws no frame around a borderless window: a thin outline keeps it apart.
    FrameRect(painter, all, 1, kOutline);
}

std::optional<MessageBoxResult> RunMessageBox(const MessageBoxRequest& request,
                                              const DisplayRound& round) {
    std::unique_ptr<CMessageBox> box = CMessageBox::Open(request);
    if (!box)
        return std::nullopt;
    RunModalLoop(box->Window(), box->Ended(), round);
    // A loop that stops before any answer, such as on a quit, reports the set's cancel answer.
    // Only a box that could not be opened gives nullopt.
    return box->Result().value_or(CancelAnswerOf(request.buttons));
}

}  // namespace plat
