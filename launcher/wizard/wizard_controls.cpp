// The wizard's access to the theme's controls by identifier, and the registered texts that follow
// a language change. A control the theme lacks is skipped: a theme may leave out what its pages
// do not show.
#include <string>

#include "common/log.h"
#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "launcher/wizard/wizard.h"
#include "platform/text/text.h"
#include "skin/button_common.h"
#include "skin/rich_text_layout.h"
#include "skin/skin_combo_box.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "skin/skin_list_box.h"
#include "skin/skin_progress.h"
#include "window_system/message.h"
#include "window_system/window_tree.h"

namespace {

// Adapts a skin list box to the row sink that LayoutRichText writes into, so each laid-out row is
// inserted into the list at the index the layout gives. It holds a reference, so it must not
// outlive the list; LayOutText keeps it only for the length of one call.
class ListRows final : public IRichTextRowSink {
public:
    explicit ListRows(CSkinListBox& list) : list_(list) {}
    void InsertRow(int32_t index, const std::wstring& text) override {
        list_.InsertRow(index, text);
    }

private:
    CSkinListBox& list_;
};

}  // namespace

CWizard::CWizard(CDialog& dialog, SkinContext& context, CLanguageList& languages,
                 CLauncherLangTable& strings, WizardSettings settings, IWizardActions& actions)
    : dialog_(dialog),
      context_(context),
      languages_(languages),
      strings_(strings),
      settings_(std::move(settings)),
      actions_(actions) {
    // This reads the member settings_, not the parameter, because the parameter has already been
    // moved from in the initializer list.
    stepMode_ = StepModeFor(settings_.runMode);
}

std::wstring CWizard::String(int32_t id) const {
    return strings_.GetString(id);
}

// Takes the text from the table's default-index language instead of the current one. It returns an
// empty string when that language is not in the table.
std::wstring CWizard::FallbackString(int32_t id) const {
    const CLauncherLang* first = strings_.GetLanguage(strings_.GetDefaultIndex());
    return first ? first->GetString(id) : std::wstring();
}

ISkinable* CWizard::Find(int32_t id) const {
    return dialog_.FindControl(id);
}

// Returns kNoWindow before the dialog has a window, so GetDlgItem is never asked for a child of no
// parent. Every caller treats kNoWindow as a control that is not there.
uint32_t CWizard::WindowOf(int32_t id) const {
    if (dialog_.Window() == plat::kNoWindow)
        return plat::kNoWindow;
    return plat::GetDlgItem(dialog_.Window(), id);
}

bool CWizard::Exists(int32_t id) const {
    return WindowOf(id) != plat::kNoWindow;
}

void CWizard::SetText(int32_t id, const std::wstring& text) {
    const plat::WindowHandle window = WindowOf(id);
    if (window != plat::kNoWindow)
        plat::SendMessage(window, plat::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

void CWizard::SetControlText(int32_t id, const std::wstring& text) {
    SetText(id, text);
}

std::wstring CWizard::ControlText(int32_t id) const {
    std::wstring text;
    const plat::WindowHandle window = WindowOf(id);
    if (window != plat::kNoWindow)
        plat::SendMessage(window, plat::WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&text));
    return text;
}

void CWizard::SetLabel(int32_t id, int32_t stringId) {
    SetText(id, String(stringId));
}

// Only the form whose id equals CurrentForm is searched, and controls are compared by pointer. A
// control on another page, or a null pointer, gives false.
bool CWizard::IsOnCurrentPage(const ISkinable* control) const {
    for (size_t i = 0; i < dialog_.FormCount(); ++i) {
        ISkinForm* form = dialog_.Form(i);
        if (form->GetId() != dialog_.CurrentForm())
            continue;
        for (uint32_t c = 0; c < form->GetControlCount(); ++c) {
            if (form->GetControl(c) == control)
                return true;
        }
    }
    return false;
}

void CWizard::SetVisible(int32_t id, bool visible) {
    ISkinable* control = Find(id);
    // An identifier the theme lacks is skipped, and nothing is logged.
    if (!control)
        return;
    control->SetVisible(visible);
    // The flag alone waits for the next page switch; a control of the page shown changes now.
    plat::ShowWindow(*control->GetWindowHandle(), visible && IsOnCurrentPage(control));
}

bool CWizard::IsControlShown(int32_t id) const {
    const plat::WindowHandle window = WindowOf(id);
    return window != plat::kNoWindow && plat::IsWindowVisible(window);
}

// Buttons and combo boxes keep their own enabled state, so they are told through it first. Any
// other control has its window enabled directly. A missing control gives null from both casts and
// from Find, so nothing changes.
void CWizard::SetEnabled(int32_t id, bool enabled) {
    ISkinable* control = Find(id);
    if (auto* button = dynamic_cast<ISkinButton*>(control))
        button->SetEnabled(enabled);
    else if (auto* combo = dynamic_cast<CSkinComboBox*>(control))
        combo->SetEnabled(enabled);
    else if (control)
        plat::EnableWindow(*control->GetWindowHandle(), enabled);
}

// This mirrors SetEnabled's order of cases. A missing control reads as disabled.
bool CWizard::IsEnabled(int32_t id) const {
    ISkinable* control = Find(id);
    if (auto* button = dynamic_cast<ISkinButton*>(control))
        return button->IsEnabled();
    if (auto* combo = dynamic_cast<CSkinComboBox*>(control))
        return combo->IsEnabled();
    return control && plat::IsWindowEnabled(*control->GetWindowHandle());
}

void CWizard::SetChecked(int32_t id, bool checked) {
    if (auto* button = dynamic_cast<ISkinButton*>(Find(id)))
        button->SetChecked(checked);
}

// Returns whatever the button's toggle returns, or false when no button has this identifier.
bool CWizard::ToggleChecked(int32_t id) {
    auto* button = dynamic_cast<ISkinButton*>(Find(id));
    return button ? button->ToggleChecked() : false;
}

bool CWizard::IsChecked(int32_t id) const {
    auto* button = dynamic_cast<ISkinButton*>(Find(id));
    return button && button->IsChecked();
}

// The percentage is clamped to 0..100, so -5 becomes 0 and 130 becomes 100. A hidden bar keeps its
// old position.
void CWizard::SetBar(int32_t id, int32_t percent) {
    auto* bar = dynamic_cast<CSkinProgress*>(Find(id));
    if (bar && bar->IsVisible())
        bar->SetPosition(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void CWizard::ClearList(int32_t id) {
    if (auto* list = dynamic_cast<CSkinListBox*>(Find(id)))
        list->DeleteAllRows();
}

// Wraps the text to lineLength and writes the rows into the list. When logLines is set, each row
// is also kept in boxLines_ and logged. The scroll bar is refreshed only after all rows are
// inserted, so it fits the final row count.
void CWizard::LayOutText(int32_t listId, const std::wstring& text, int32_t lineLength,
                         bool logLines) {
    auto* list = dynamic_cast<CSkinListBox*>(Find(listId));
    if (!list)
        return;
    ListRows rows(*list);
    RichTextRowLog log;
    if (logLines) {
        log = [this](const std::wstring& row) {
            boxLines_.push_back(row);
            // Box texts come from servers and string tables: each row stays inside the box's
            // frame in the log, and no character in it starts a line of its own.
            actions_.WizardLog("| " + plat::ToUtf8(ShowControlCharacters(row)));
        };
    }
    LayoutRichText(rows, plat::ToUtf8(text), lineLength, log);
    list->RefreshScrollBar();
}

// A new registration replaces any earlier parts for the same control, and only that control is
// redrawn now. The other controls are redrawn on a later RefreshLocalizedText.
void CWizard::SetLocalizedText(int32_t id, std::vector<TextPart> parts) {
    localized_[id] = std::move(parts);
    RefreshLocalizedText(id);
}

// The first part is the format: a string id, looked up in the current language or, with fallback,
// the default one, or else literal text. Every later part becomes an argument in order: reals,
// texts, and any other kind as an integer. For example, {string id 7, integer 42} formats string 7
// with 42. A single part returns the format unchecked. A bad first kind or a failed FormatChecked
// gives nullopt.
std::optional<std::wstring> CWizard::Render(const std::vector<TextPart>& parts,
                                            bool fallback) const {
    if (parts.empty())
        return std::wstring();
    const TextPart& first = parts.front();
    std::wstring format;
    if (first.kind == TextPart::kStringId)
        format = fallback ? FallbackString(int32_t(first.value)) : String(int32_t(first.value));
    else if (first.kind == TextPart::kText)
        format = first.text;
    else
        return std::nullopt;
    if (parts.size() == 1)
        return format;
    std::vector<FormatArg> args;
    for (size_t i = 1; i < parts.size(); ++i) {
        const TextPart& part = parts[i];
        if (part.kind == TextPart::kReal)
            args.push_back(FormatArg::Real(part.real));
        else if (part.kind == TextPart::kText)
            args.push_back(FormatArg::Text(part.text));
        else
            args.push_back(FormatArg::Integer(part.value));
    }
    return FormatChecked(format, args);
}

// With an id of -1, every registered control is redrawn; otherwise only that one is. Empty parts
// clear the text. Parts that start with neither a string id nor text are skipped, so the control
// keeps its current text.
void CWizard::RefreshLocalizedText(int32_t id) {
    for (const auto& [control, parts] : localized_) {
        if (id != -1 && control != id)
            continue;
        if (parts.empty()) {
            SetText(control, std::wstring());
            continue;
        }
        const bool fromTable = parts.front().kind == TextPart::kStringId;
        if (!fromTable && parts.front().kind != TextPart::kText)
            continue;
        std::optional<std::wstring> text = Render(parts, false);
        // Only a table string gets a second try in the default language. A literal format that
        // fails goes straight to an empty text.
        if (!text && fromTable) {
            // A translation whose conversions do not fit the numbers would print garbage or
            // read what is not there: the first language's text is shown instead. Progress
            // texts are drawn many times a second, so the log says it once per string.
            if (brokenStrings_.insert({languages_.currentCode, parts.front().value}).second)
                actions_.WizardLog("Language string " + std::to_string(parts.front().value) +
                                   " of \"" + languages_.currentCode +
                                   "\" does not match its arguments; the default language's is "
                                   "shown");
            text = Render(parts, true);
        }
        if (!text) {
            actions_.WizardLog("Text of control " + std::to_string(control) +
                               " does not match its arguments; left empty");
            text = std::wstring();
        }
        SetText(control, *text);
    }
}
