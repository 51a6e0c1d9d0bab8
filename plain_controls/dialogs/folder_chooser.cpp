/*
 * Runs a modal folder chooser on top of CFolderBrowseModel: the model holds the folder shown and
 * its subfolders, and this class mirrors that state into an edit field, a list and a status line
 * after every move. Build makes the window and its children, then starts the model, and ShowFolder
 * copies model state into the controls. Clicks and Enter end in OnCommand or OnPathEnter, which
 * either move the model or end the chooser through End. End only sets result_ and ended_ and hides
 * the window, so RunModalLoop can stop while the object, and with it the window, lives on until
 * its owner drops it.
 */
#include "plain_controls/dialogs/folder_chooser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gfx/text.h"
#include "plain_controls/dialogs/message_box_text.h"
#include "plain_controls/plain_drawing.h"
#include "plain_controls/plain_palette.h"
#include "platform/files/folders.h"
#include "platform/files/subfolder_listing.h"
#include "platform/text/text.h"
#include "window_system/display.h"
#include "window_system/input_messages.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

namespace plat {

namespace {

using namespace plain_palette;

// Index i of each table is button i everywhere: buttons_, layout_.buttons and the button widths
// all use the order Up, New folder, OK, Cancel.
constexpr const wchar_t* kButtonLabels[4] = {L"Up", L"New folder", L"OK", L"Cancel"};
constexpr int32_t kButtonIds[4] = {CFolderChooser::kIdUp, CFolderChooser::kIdNewFolder,
                                   CFolderChooser::kIdOk, CFolderChooser::kIdCancel};
constexpr const wchar_t* kFolderLabel = L"Folder:";
constexpr const wchar_t* kNameLabel = L"Name:";
constexpr const wchar_t* kNewFolderName = L"New folder";

// An empty request.home falls back to the profile folder, so "~" works unless the system knows
// none either. maxNamesLooked keeps the model's default.
CFolderBrowseModel::Options ModelOptions(const FolderChooserRequest& request) {
    CFolderBrowseModel::Options options;
    options.home =
        request.home.empty() ? GetSpecialFolder(SpecialFolder::Profile).string() : request.home;
    options.showHidden = request.showHidden;
    options.maxEntries = request.maxEntries;
    return options;
}

// File names may hold any byte but "/": control characters show as visible marks, so that a
// name cannot pass for another one ("Games" and "Games" with a line end) or hide its tail.
std::wstring VisibleText(const std::string& utf8) {
    // Each UTF-16 unit is mapped on its own. Tabs get their own mark, and every other unit goes
    // through ShownCharacter.
    std::wstring text = FromUtf8(utf8);
    for (wchar_t& c : text)
        c = c == L'\t' ? L'\u2409' : wchar_t(ShownCharacter(char32_t(c)));
    return text;
}

// Every child is a tab stop, so tab order is creation order. The paint handler is set only when
// the window exists, and kNoWindow is passed back for the caller to test.
WindowHandle MakeTabStopChild(WindowHandle parent, const wchar_t* className, int32_t id,
                              const RegionRect& rect, WindowProc proc, PaintHandler paint,
                              bool doubleClicks = false) {
    ChildWindowOptions options;
    options.className = className;
    options.id = id;
    options.rect = rect;
    options.tabStop = true;
    options.doubleClicks = doubleClicks;
    const WindowHandle child = CreateChildWindow(parent, options, std::move(proc));
    if (child != kNoWindow)
        SetWindowPaintHandler(child, std::move(paint));
    return child;
}

}  // namespace

CFolderChooser::CFolderChooser(const FolderChooserRequest& request)
    : model_(ModelOptions(request)), title_(request.title), prompt_(request.prompt) {}

std::unique_ptr<CFolderChooser> CFolderChooser::Open(const FolderChooserRequest& request) {
    if (!GetThreadDisplay())
        return nullptr;
    // When Build fails, the unique_ptr is dropped here, and the destructor removes whatever window
    // was made.
    std::unique_ptr<CFolderChooser> chooser(new CFolderChooser(request));
    if (!chooser->Build(request))
        return nullptr;
    return chooser;
}

bool CFolderChooser::Build(const FolderChooserRequest& request) {
    IDisplay* display = GetThreadDisplay();
    font_ = gfx::CFont::Create({"sans-serif", kFontHeight});
    if (!font_)
        return false;
    std::array<int32_t, 4> buttonWidths{};
    // The 24 pixels are the room around each label. LayOutFolderChooser still raises every button
    // to at least 72 pixels.
    for (size_t i = 0; i < 4; ++i)
        buttonWidths[i] = gfx::MeasureText(*font_, kButtonLabels[i], true).width + 24;
    // The label column fits the wider of "Folder:" and "Name:", so the field keeps its place when
    // naming switches the label.
    const int32_t labelWidth = std::max(gfx::MeasureText(*font_, kFolderLabel, true).width,
                                        gfx::MeasureText(*font_, kNameLabel, true).width);
    layout_ = LayOutFolderChooser(font_->Height(), buttonWidths, labelWidth, display->WorkArea());

    WindowOptions options;
    options.className = L"PlainFolderChooser";
    options.title = title_;
    options.topLevel = true;
    window_ = display->CreateTopLevel(
        options,
        [this](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return Proc(window, message, wParam, lParam);
        },
        layout_.bounds);
    if (window_ == kNoWindow)
        return false;
    SetWindowPaintHandler(window_, [this](gfx::CPainter& painter) { Paint(painter); });

    // Children in tab order: the field, the list, then the buttons.
    path_.SetFont(font_.get());
    pathWindow_ = MakeTabStopChild(
        window_, L"EDIT", kIdPath, layout_.path,
        [this](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return PathProc(window, message, wParam, lParam);
        },
        [this](gfx::CPainter& painter) { path_.Paint(painter); });
    if (pathWindow_ == kNoWindow)
        return false;
    // Caps the field at kMaxPathUnits UTF-16 units.
    SendMessage(pathWindow_, EM_LIMITTEXT, kMaxPathUnits, 0);

    list_.SetFont(font_.get());
    list_.SetHighlightHandler([this](int32_t index) { OnHighlight(index); });
    list_.SetOpenHandler([this](int32_t index) { OnOpen(index); });
    listWindow_ = MakeTabStopChild(
        window_, L"FolderList", kIdList, layout_.list,
        [this](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return list_.HandleMessage(window, message, wParam, lParam);
        },
        [this](gfx::CPainter& painter) { list_.Paint(painter); }, true);
    if (listWindow_ == kNoWindow)
        return false;

    for (size_t i = 0; i < 4; ++i) {
        buttons_[i] = CPlainButton::Create(window_, kButtonIds[i], layout_.buttons[i],
                                           kButtonLabels[i], font_.get());
        if (!buttons_[i])
            return false;
    }
    // OK is buttons_[2], the default button.
    buttons_[2]->SetDefault(true);

    // The model must have a folder before ShowFolder reads its entries, current path and note.
    model_.Start(request.start);
    ShowFolder(L"");
    ShowWindow(window_, true);
    SetFocus(listWindow_);
    return true;
}

CFolderChooser::~CFolderChooser() {
    // The children's windows go with the chooser's; their objects only forget them.
    if (window_ != kNoWindow)
        DestroyWindow(window_);
}

WindowHandle CFolderChooser::ButtonWindow(int32_t id) const {
    for (size_t i = 0; i < 4; ++i) {
        if (kButtonIds[i] == id && buttons_[i])
            return buttons_[i]->Window();
    }
    return kNoWindow;
}

std::wstring CFolderChooser::PathText() const {
    return path_.Model().Text();
}

void CFolderChooser::SetPathText(const std::wstring& text) {
    SendMessage(pathWindow_, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

void CFolderChooser::SetStatus(std::wstring status, bool error) {
    status_ = std::move(status);
    statusIsError_ = error;
    InvalidateRect(window_, &layout_.status);
}

// Rows, the field and the Up button are all rebuilt from the model. The status shows `error` when
// given, else the listing note, and it is marked as an error for any error or an empty list.
void CFolderChooser::ShowFolder(const std::wstring& error) {
    std::vector<std::wstring> rows;
    rows.reserve(model_.Entries().size());
    for (const FolderBrowseEntry& entry : model_.Entries())
        rows.push_back(VisibleText(entry.name));
    const std::wstring note = VisibleText(model_.ListingNote());
    // The list's empty text is the listing note only when nothing is listed and a note exists,
    // which is the unreadable-folder case. Otherwise it is "No folders here".
    list_.SetRows(std::move(rows), note.empty() || !model_.Entries().empty()
                                       ? std::wstring(L"No folders here")
                                       : note);
    // shownPath_ keeps the exact bytes behind shownText_, so FieldFolder can return them even if
    // the UTF-8 round trip through the field would alter them.
    shownPath_ = model_.Current();
    shownText_ = VisibleText(shownPath_);
    SetPathText(shownText_);
    // A note with nothing listed says the folder could not be read.
    SetStatus(error.empty() ? note : error, !error.empty() || model_.Entries().empty());
    // At "/" the Up button is disabled. Focus moves off it first, so focus never stays on a
    // disabled button.
    const bool atRoot = model_.Current() == "/";
    if (atRoot && GetFocus() == buttons_[0]->Window())
        SetFocus(listWindow_);
    buttons_[0]->SetEnabled(!atRoot);
}

void CFolderChooser::OnHighlight(int32_t index) {
    if (naming_)
        StopNaming();
    // An index of -1 means no highlight, and the field then shows the current folder itself.
    shownPath_ = index >= 0 ? model_.PathOf(size_t(index)) : model_.Current();
    shownText_ = VisibleText(shownPath_);
    SetPathText(shownText_);
}

void CFolderChooser::OnOpen(int32_t index) {
    if (naming_)
        StopNaming();
    // The list is shown again even on failure, because Open re-reads a folder that vanished and
    // the stale rows must go.
    const FolderBrowseResult result = model_.Open(size_t(index));
    ShowFolder(result.Ok() ? std::wstring() : VisibleText(result.message));
}

std::string CFolderChooser::FieldFolder() const {
    const std::wstring text = PathText();
    // An untouched field gives the stored bytes. Edited text goes through Resolve instead: with
    // home "/h", "~/x" gives "/h/x", and from "/a/b" the text "../c" gives "/a/c".
    return text == shownText_ ? shownPath_ : model_.Resolve(ToUtf8(text));
}

void CFolderChooser::OnPathEnter() {
    if (naming_) {
        CreateNamedFolder();
        return;
    }
    const std::string folder = FieldFolder();
    // Resolve gives empty only for an empty text or for "~" without a home, so the message picks
    // between those two cases.
    if (folder.empty()) {
        SetStatus(PathText().empty() ? L"Type the path of a folder."
                                     : L"The home folder is unknown.");
        return;
    }
    // Enter on the folder already shown chooses it, and Accept still checks that it exists.
    if (folder == model_.Current()) {
        Accept();
        return;
    }
    // GoTo leaves the model as it was on an error, so only the status needs to change.
    const FolderBrowseResult result = model_.GoTo(folder);
    if (!result.Ok()) {
        SetStatus(VisibleText(result.message), true);
        return;
    }
    ShowFolder(L"");
}

void CFolderChooser::Accept() {
    const std::string folder = FieldFolder();
    if (folder.empty()) {
        SetStatus(L"Type the path of a folder.", true);
        return;
    }
    // The model's listing may be out of date, so the chosen path is checked against the file
    // system right now, following links.
    if (const FolderBrowseResult check = CheckFolderExists(folder); !check.Ok()) {
        SetStatus(VisibleText(check.message), true);
        return;
    }
    End(folder);
}

void CFolderChooser::StartNaming() {
    naming_ = true;
    // The whole default name is selected, so typing replaces it. Invalidating the label rectangle
    // makes Paint draw "Name:" because naming_ is now set.
    SetPathText(kNewFolderName);
    SendMessage(pathWindow_, EM_SETSEL, 0, -1);
    SetFocus(pathWindow_);
    SetStatus(L"Type a name for the new folder and press Enter, or Escape to give up.");
    InvalidateRect(window_, &layout_.pathLabel);
}

void CFolderChooser::StopNaming() {
    naming_ = false;
    InvalidateRect(window_, &layout_.pathLabel);
    // naming_ is cleared first, so the OnHighlight call below does not call StopNaming again. It
    // puts the highlighted path back into the field.
    SetStatus(VisibleText(model_.ListingNote()));
    OnHighlight(list_.Highlighted());
}

void CFolderChooser::CreateNamedFolder() {
    // The field holds the name, not a path, while naming. The model rejects anything that is not
    // one plain name.
    const std::string name = ToUtf8(PathText());
    const FolderBrowseResult result = model_.NewFolder(name);
    // On failure naming stays on, so the user can correct the name in the field.
    if (!result.Ok()) {
        SetStatus(VisibleText(result.message), true);
        return;
    }
    naming_ = false;
    InvalidateRect(window_, &layout_.pathLabel);
    // ShowFolder resets the status line, so the "Created" message must be set after it.
    ShowFolder(L"");
    SetStatus(L"Created \"" + VisibleText(name) + L"\".");
    // IndexOf gives -1 when the new folder is not among the listed entries.
    list_.Highlight(model_.IndexOf(name));
    SetFocus(listWindow_);
}

void CFolderChooser::End(std::optional<std::string> result) {
    // Only the first end counts: later Cancel, close or OK messages are ignored.
    if (ended_)
        return;
    result_ = std::move(result);
    ended_ = true;
    // Hidden, not destroyed: the end may come from inside a child's own message.
    ShowWindow(window_, false);
}

void CFolderChooser::OnCommand(uint16_t id, bool fromButton) {
    switch (id) {
        case kIdUp:
            if (naming_)
                StopNaming();
            // Up returns false at "/", and then nothing is shown again.
            if (model_.Up())
                ShowFolder(L"");
            return;
        case kIdNewFolder:
            StartNaming();
            return;
        case kIdOk:
            // OK while naming makes the folder instead of choosing one.
            if (naming_)
                CreateNamedFolder();
            else
                Accept();
            return;
        case kIdCancel:
            // Escape while naming gives up the name; the Cancel button closes the chooser.
            if (naming_ && !fromButton)
                StopNaming();
            else
                End(std::nullopt);
            return;
        default:
            return;
    }
}

intptr_t CFolderChooser::PathProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
    // Enter is taken here before the edit control sees it. Every other message goes to the
    // control.
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        OnPathEnter();
        return 0;
    }
    return path_.HandleMessage(window, message, wParam, lParam);
}

intptr_t CFolderChooser::Proc(WindowHandle window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam) {
    switch (message) {
        case WM_COMMAND:
            // The high word of wParam is the notification code and the low word is the control id.
            if (uint16_t(wParam >> 16) == BN_CLICKED)
                OnCommand(uint16_t(wParam & 0xFFFF), lParam != 0);
            return 0;
        case WM_CLOSE:
            End(std::nullopt);
            return 0;
        case WM_LBUTTONDOWN:
            // Presses that land on the chooser's own surface rather than on a child go to
            // DragByCaption, which is given the caption rectangle.
            DragByCaption(window, layout_.caption, PointXFromParam(lParam),
                          PointYFromParam(lParam));
            return 0;
        case WM_DESTROY:
            // Clearing the handle keeps the destructor from destroying the window a second time.
            window_ = kNoWindow;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void CFolderChooser::Paint(gfx::CPainter& painter) {
    const int32_t width = layout_.bounds.Width();
    const int32_t height = layout_.bounds.Height();
    // The desktop draws no frame around a borderless window: a thin outline keeps it apart.
    painter.Fill({0, 0, width, height}, kOutline);
    painter.Fill({1, 1, width - 1, height - 1}, kBody);
    DrawPlainCaption(
        painter, *font_, title_, {1, 1, width - 1, layout_.caption.bottom},
        {layout_.caption.left + FolderChooserLayout::kPadding, layout_.caption.top,
         layout_.caption.right - FolderChooserLayout::kPadding, layout_.caption.bottom});
    painter.Fill({1, layout_.footer.top, width - 1, height - 1}, kFooterBand);
    // The field draws only its inside: a frame shows where to type.
    const RegionRect& field = layout_.path;
    // This fill is 1 pixel larger than the field on every side, and the field's child window then
    // paints over its own rectangle, so only a 1-pixel frame shows.
    painter.Fill({field.left - 1, field.top - 1, field.right + 1, field.bottom + 1}, kOutline);

    gfx::TextFormat line;
    line.vertical = gfx::VAlign::kMiddle;
    line.singleLine = true;
    painter.DrawText(*font_, prompt_, layout_.prompt, kText, line);
    // The label follows naming_, and StartNaming and StopNaming invalidate its rectangle when that
    // changes.
    painter.DrawText(*font_, naming_ ? kNameLabel : kFolderLabel, layout_.pathLabel, kText, line);
    painter.DrawText(*font_, status_, layout_.status, statusIsError_ ? kErrorText : kNoteText,
                     line);
}

std::optional<std::string> RunFolderChooser(const FolderChooserRequest& request,
                                            const DisplayRound& round) {
    std::unique_ptr<CFolderChooser> chooser = CFolderChooser::Open(request);
    if (!chooser)
        return std::nullopt;
    // The loop watches the reference returned by Ended(). The result is nullopt unless OK ended
    // the chooser with a folder.
    RunModalLoop(chooser->Window(), chooser->Ended(), round);
    return chooser->Result();
}

}  // namespace plat
