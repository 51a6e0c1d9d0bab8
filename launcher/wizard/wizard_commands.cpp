// What every button of the wizard does, the wizard's own message box and the language choice.
#include <string>

#include "common/log.h"
#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "launcher/wizard/chosen_folder.h"
#include "launcher/wizard/wizard.h"
#include "platform/text/text.h"
#include "skin/skin_combo_box.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "skin/skin_list_box.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

using namespace wiz;

namespace {

// Identifiers of the strings this file takes from the language table.
constexpr int32_t kStringAreYouSure = 3;
constexpr int32_t kStringPortableHelp = 69;
constexpr int32_t kStringFolderDialogTitle = 24;
constexpr int32_t kStringUnableToCreateFolder = 93;
constexpr int32_t kStringRuntimeLink = 119;
constexpr int32_t kStringReadyToInstall = 66;
constexpr int32_t kStringReadTerms = 65;

// Line length of a box whose list does not say: the error look has the narrower list.
constexpr int32_t kErrorLookLineLength = 35;
// Used, like the error value, only when the list reports a line length below 1.
constexpr int32_t kNormalLookLineLength = 45;

// The names the log gives the buttons.
const char* CommandName(int32_t id) {
    // Gives nullptr for identifiers without a log name, which OnBtnClicked then logs as a number
    // or as an empty line end. Paired buttons on the single page and the paged layout share one
    // name.
    switch (id) {
        case kClose:
        case kCloseUninstall:
            return "ID_BTN_CAPTION_CLOSE";
        case kDisagree:
            return "ID_BTN_DISAGREE";
        case kAgree:
            return "ID_BTN_AGREE";
        case kBack:
            return "ID_BTN_BACK";
        case kNext:
            return "ID_BTN_NEXT";
        case kSingleBrowse:
        case kChangeFolder:
            return "ID_BTN_CHANGE_FOLDER";
        case kSingleTermsCheck:
            return "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_TERMS";
        case kSingleDetailsCheck:
            return "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_DETAILS";
        case kSingleGuestCheck:
            return "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_GUEST";
        case kSingleDesktopCheck:
            return "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_DESKTOP";
        case kSingleProgramsCheck:
            return "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_PROGRAMS";
        case kSingleStartMenuCheck:
            return "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_ICON_STARTMENU";
        case kSingleGuestHelp:
        case kPortableHelp:
            return "ID_BTN_PORTABLE_HELP";
        case kBackIcons:
            return "ID_BTN_BACK_ICONS";
        case kNextIcons:
            return "ID_BTN_NEXT_ICONS";
        case kCancelIcons:
        case kCancelApps:
        case kCancelFolder:
        case kCancelDownload:
        case kCancelWait:
        case kCancelFirst:
            return "ID_BTN_CANCEL";
        case kBackApps:
            return "ID_BTN_BACK_EXTAPP";
        case kNextApps:
            return "ID_BTN_NEXT_EXTAPP";
        case kGuestCheck:
            return "ID_BTN_CHECKBOX_GUEST";
        case kLaunch:
            return "ID_BTN_LAUNCH";
        case kUninstall:
            return "ID_BTN_UNINSTALL";
        case kCancelUninstall:
            return "ID_BTN_CANCEL_UNINSTALL";
        case kDesktopCheck:
            return "ID_BTN_CHECKBOX_ICON_DESKTOP";
        case kProgramsCheck:
            return "ID_BTN_CHECKBOX_ICON_PROGRAMS";
        case kStartMenuCheck:
            return "ID_BTN_CHECKBOX_ICON_STARTMENU";
        case kBoxYes:
            return "ID_MBOX_BTN_YES";
        case kBoxNo:
            return "ID_MBOX_BTN_NO";
        case kBoxOk:
            return "ID_MBOX_BTN_OK";
        case kBoxRetry:
            return "ID_MBOX_BTN_RETRY";
        case kBoxCancel:
            return "ID_MBOX_BTN_CANCEL";
        case kBoxLink:
            return "ID_MBOX_LINK";
        case kAppCheck1:
        case kAppCheck1 + 1:
        case kAppCheck3:
            return "ID_BTN_CHECKBOX_EXTAPP";
        default:
            return nullptr;
    }
}

// A text from a server or a string table as the log shows it: on one line.
std::string Shown(const std::string& text) {
    // The text goes through wide form because ShowControlCharacters takes a wide string.
    return plat::ToUtf8(ShowControlCharacters(plat::FromUtf8(text)));
}

bool IsWebAddress(const std::string& url) {
    const std::string lower = plat::AsciiLower(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

void CWizard::OnBtnClicked(int32_t rawId) {
    // Only the low 16 bits identify the control: a raw value of 0x00011234 is handled as 0x1234.
    const int32_t id = rawId & 0xFFFF;
    if (choosingFolder_) {
        // The chooser runs its own loop and the wizard's buttons still take clicks: a second
        // chooser, or an install started with the folder about to change, must wait for it.
        actions_.WizardLog("CLogic::OnBtnClicked: ID = " + std::to_string(id) +
                           " ignored while the folder chooser is open");
        return;
    }
    // The line is left open; each branch below ends it with a name, a number or an empty text.
    actions_.WizardLog("CLogic::OnBtnClicked: ", false);
    // Buttons with a name log it; those the wizard handles without one end the line; any other
    // identifier is logged as a number.
    const bool unnamed =
        id == kSingleCancelUpdate || id == kSingleCancel || id == kSingleTermsButton ||
        (id >= kLanguageButton1 && id <= kLanguageButton8) || (id >= kAppHelp1 && id <= kAppHelp3);
    // In the uninstaller this button cancels the work, so the install name would mislead and the
    // line just ends.
    if (id == kSingleInstall)
        actions_.WizardLog(settings_.runMode == rmUninstaller ? ""
                                                              : "ID_SINGLEPAGEINSTALL_BTN_INSTALL");
    else if (const char* name = CommandName(id))
        actions_.WizardLog(name);
    else
        actions_.WizardLog(unnamed ? std::string() : "ID = " + std::to_string(id));

    // Every handled case returns; only the default reaches the range checks for language, help and
    // app check boxes below.
    switch (id) {
        case kClose:
        case kCloseUninstall:
            OnCloseCommand();
            return;
        case kDisagree:
            actions_.WizardExit();
            return;
        case kAgree:
            // The portable choice is taken from the check box before the folder page is shown.
            guest_ = IsChecked(kGuestCheck);
            ShowFolderPage();
            return;
        case kBack:
            ShowPage(kPageTerms);
            plat::SetFocus(WindowOf(kTermsList));
            return;
        case kNext:
            OnNextFromFolder();
            return;
        case kSingleCancelUpdate:
        case kSingleCancel:
            // The assistant is cancelled before the exit, so both single-page cancel buttons end
            // any work it has under way.
            actions_.WizardCancelAssistant();
            actions_.WizardExit();
            return;
        case kSingleBrowse:
        case kChangeFolder:
            BrowseInstallFolder();
            return;
        case kSingleInstall:
            OnSingleInstall();
            return;
        case kSingleTermsCheck:
            OnSingleTermsCheck();
            return;
        case kSingleDetailsCheck:
            // ToggleChecked returns the new state, which drives the details view directly.
            ShowDetails(ToggleChecked(kSingleDetailsCheck));
            return;
        case kSingleGuestCheck:
        case kGuestCheck:
            // The clicked box is toggled; the same handler serves the single-page and paged check
            // boxes.
            OnGuestChanged(ToggleChecked(id));
            return;
        case kSingleDesktopCheck:
        case kDesktopCheck:
            desktopShortcut_ = ToggleChecked(id);
            return;
        case kSingleProgramsCheck:
        case kProgramsCheck:
            programsShortcut_ = ToggleChecked(id);
            return;
        case kSingleStartMenuCheck:
        case kStartMenuCheck:
            startMenuShortcut_ = ToggleChecked(id);
            return;
        case kSingleGuestHelp:
        case kPortableHelp:
            ShowMessageBoxId(kStringPortableHelp, kPurposeDefault, kBoxTypeOk, false);
            return;
        case kSingleTermsButton: {
            // With no server selected WizardServerUrl gives "", the address becomes
            // "/terms?LANG=..." and fails the check below, so it is only logged.
            const std::string url =
                actions_.WizardServerUrl() + "/terms?LANG=" + languages_.currentCode;
            if (!IsWebAddress(url)) {
                actions_.WizardLog("The terms address " + Shown(url) +
                                   " is not an http or https address: it is not opened");
                return;
            }
            actions_.WizardOpenUrl(url);
            return;
        }
        case kBackIcons:
            ShowFolderPage();
            return;
        case kNextIcons:
            OnNextFromShortcuts();
            return;
        case kCancelIcons:
        case kCancelApps:
        case kCancelFolder:
        case kCancelDownload:
        case kCancelWait:
        case kCancelFirst:
            OnCancelCommand();
            return;
        case kBackApps:
            OnBackFromApps();
            return;
        case kNextApps:
            OnNextFromApps();
            return;
        case kLaunch:
            // The first page of kind 5 is shown before the launch starts.
            ShowFirstPage(5);
            actions_.WizardLaunch();
            return;
        case kUninstall:
            actions_.WizardUninstall();
            return;
        case kCancelUninstall:
            actions_.WizardExit();
            return;
        case kBoxYes:
            OnBoxYes();
            return;
        case kBoxNo:
            OnBoxNo();
            return;
        case kBoxOk:
            OnBoxOk();
            return;
        case kBoxRetry:
            OnBoxRetry();
            return;
        case kBoxCancel:
            OnBoxCancel();
            return;
        case kBoxLink: {
            // The link comes from the current language's string table, so it is opened only when
            // it is an http or https address.
            const std::string url = plat::ToUtf8(String(kStringRuntimeLink));
            if (IsWebAddress(url))
                actions_.WizardOpenUrl(url);
            else
                actions_.WizardLog("The link " + Shown(url) +
                                   " is not an http or https address: it is "
                                   "not opened");
            return;
        }
        default:
            break;
    }
    // The eight language buttons map to indexes 0 to 7: the third button selects language 2.
    if (id >= kLanguageButton1 && id <= kLanguageButton8) {
        OnLanguageButton(id - kLanguageButton1);
        return;
    }
    if (id >= kAppHelp1 && id <= kAppHelp3) {
        // The row is 0 to 2 on the current page; OnAppHelp adds the page offset.
        OnAppHelp(id - kAppHelp1);
        return;
    }
    if (id >= kAppCheck1 && id <= kAppCheck3) {
        // Check boxes show what the wizard sets: without this the choice could not change.
        ToggleChecked(id);
        return;
    }
}

void CWizard::OnCBNSelChange(uintptr_t wParam) {
    if (choosingFolder_) {
        actions_.WizardLog("CLogic::OnCBNSelChange: ignored while the folder chooser is open");
        return;
    }
    actions_.WizardLog("CLogic::OnCBNSelChange: ", false);
    // The low word names the combo box, as in OnBtnClicked.
    const int32_t id = int32_t(wParam & 0xFFFF);
    if (id == kSpeedLimit) {
        actions_.WizardLog("ID_CMB_SPEED_LIMIT");
        OnSpeedLimitChoice();
        return;
    }
    if (id != kLanguage) {
        // Other combo boxes only end the log line.
        actions_.WizardLog("");
        return;
    }
    actions_.WizardLog("ID_CMB_LANGUAGE");
    ISkinable* combo = Find(kLanguage);
    if (!combo)
        return;
    // CB_GETCURSEL gives -1 when nothing is selected; SelectLanguage then changes no language but
    // still unchecks every language button.
    const intptr_t index = plat::SendMessage(*combo->GetWindowHandle(), CB_GETCURSEL, 0, 0);
    SelectLanguage(int32_t(index), false);
}

void CWizard::OnSpeedLimitChoice() {
    ISkinable* combo = Find(kSpeedLimit);
    if (!combo)
        return;
    const intptr_t index = plat::SendMessage(*combo->GetWindowHandle(), CB_GETCURSEL, 0, 0);
    // The index is a position in speedLimits_; -1 or an index past its end changes nothing.
    if (index >= 0 && size_t(index) < speedLimits_.size())
        actions_.WizardSpeedLimitChanged(speedLimits_[size_t(index)]);
}

void CWizard::AskToExit(int32_t purpose) {
    ShowMessageBoxId(kStringAreYouSure, purpose, kBoxTypeYesNo, false);
}

// Single-page mode exits at once. The folder, download and shortcut pages ask first, and so does a
// first page of kind 4. The wait page asks with a purpose that lets Yes cancel the assistant
// unless the installation is portable. Any other page asks only when the first page kind is 6;
// otherwise the run ends directly.
void CWizard::OnCloseCommand() {
    if (settings_.singlePage) {
        actions_.WizardExit();
        return;
    }
    switch (currentPage_) {
        case kPageFolder:
        case kPageDownload:
        case kPageShortcuts:
            AskToExit(kPurposeDefault);
            return;
        case kPageFirst:
            if (firstPageKind_ == 4) {
                AskToExit(kPurposeDefault);
                return;
            }
            break;
        case kPageWait:
            // A standard installation gets kPurposeAssistantWorks so that Yes cancels the
            // assistant before exiting; a portable one gets the plain question.
            AskToExit(guest_ ? kPurposeDefault : kPurposeAssistantWorks);
            return;
        default:
            break;
    }
    if (firstPageKind_ == 6)
        AskToExit(kPurposeDefault);
    else
        actions_.WizardExit();
}

// Unlike Close, Cancel also asks on the apps page, leaves the first page without asking whatever
// its kind, and does nothing on any other page.
void CWizard::OnCancelCommand() {
    switch (currentPage_) {
        case kPageFolder:
        case kPageDownload:
        case kPageShortcuts:
        case kPageApps:
            AskToExit(kPurposeDefault);
            return;
        case kPageWait:
            AskToExit(guest_ ? kPurposeDefault : kPurposeAssistantWorks);
            return;
        case kPageFirst:
            actions_.WizardExit();
            return;
        default:
            return;
    }
}

// The field is compared as typed: with the proposal "/opt/game", a field reading "/opt/game/"
// counts as chosen and is stored as "/opt/game". An empty field or the unchanged proposal keeps
// the earlier choice.
void CWizard::ReadFolderField() {
    // What the player typed wins over what the chooser gave.
    const std::wstring typed = FolderFieldText();
    if (!typed.empty() && typed != installFolder_)
        chosenFolder_ = NormaliseChosenFolder(typed);
}

void CWizard::OnGuestChanged(bool guest) {
    guest_ = guest;
    // The field is read first, so a folder typed before the box was clicked counts as chosen and
    // is kept.
    ReadFolderField();
    const std::string choice = guest ? "Portable: on, " : "Portable: off, ";
    if (!chosenFolder_.empty()) {
        actions_.WizardLog(choice + "the chosen folder stays: " + plat::ToUtf8(chosenFolder_));
        return;
    }
    // A portable installation lives in the player's own folders, a standard one where every
    // user finds it: the proposal follows the choice until the player picks a folder himself.
    const std::wstring proposal = actions_.WizardDefaultFolder(guest);
    // An empty proposal leaves the field as it was.
    if (!proposal.empty())
        SetInstallFolder(proposal);
    actions_.WizardLog(choice + "proposed folder: " + plat::ToUtf8(FolderFieldText()));
}

void CWizard::OnNextFromFolder() {
    ReadFolderField();
    // The folder and the portable choice are read before the page is left, for both the skipped
    // and the shown shortcuts page.
    guest_ = IsChecked(kGuestCheck);
    if (settings_.skipIconsPage) {
        OnNextFromShortcuts();
        return;
    }
    ShowPage(kPageShortcuts);
    // The boxes are set from the stored choices, which start with desktop and programs on and the
    // start menu off.
    SetChecked(kDesktopCheck, desktopShortcut_);
    SetChecked(kStartMenuCheck, startMenuShortcut_);
    SetChecked(kProgramsCheck, programsShortcut_);
}

void CWizard::OnNextFromShortcuts() {
    // Without apps there is no apps page; OnNextFromApps skips saving choices and goes on to the
    // install.
    if (apps_.empty()) {
        OnNextFromApps();
        return;
    }
    ShowExtAppsPage(0);
}

void CWizard::OnBackFromApps() {
    // Choices are saved before leaving so that returning to this page keeps them. The way back
    // mirrors the way forward: earlier app page, shortcuts page, or folder page when shortcuts are
    // skipped.
    SaveExtAppsChoices();
    if (extAppPage_ > 0) {
        ShowExtAppsPage(extAppPage_ - 1);
        return;
    }
    if (settings_.skipIconsPage)
        ShowFolderPage();
    else
        ShowPage(kPageShortcuts);
}

void CWizard::OnNextFromApps() {
    if (!apps_.empty())
        SaveExtAppsChoices();
    // Pages count from 0: with extAppPages_ at 2, Next on page 0 shows page 1 and Next on page 1
    // starts the install.
    if (extAppPage_ + 1 < extAppPages_) {
        ShowExtAppsPage(extAppPage_ + 1);
        return;
    }
    actions_.WizardInstall();
}

void CWizard::OnAppHelp(int32_t row) {
    // Each page holds three apps, so row 2 on page 1 is app 5; a row with no app behind it does
    // nothing.
    const size_t app = size_t(3 * extAppPage_ + row);
    if (app < apps_.size())
        ShowMessageBox(apps_[app].help, kPurposeDefault, kBoxTypeOk, false);
}

void CWizard::OnSingleInstall() {
    if (settings_.runMode == rmUninstaller) {
        // The button cancels the uninstall under way and is the page's default: a second Enter
        // after the one that started the work must not end it unasked.
        AskToExit(guest_ ? kPurposeDefault : kPurposeAssistantWorks);
        return;
    }
    // A folder typed into the field is taken before the controls are locked and the install
    // starts.
    ReadFolderField();
    // Every control that could change the choice is disabled while the work runs; the box handlers
    // below call RestoreSinglePageControls when the page is to be used again.
    for (int32_t control :
         {kSingleTermsCheck, kSingleDetailsCheck, kSingleDesktopCheck, kSingleStartMenuCheck,
          kSingleProgramsCheck, kSingleGuestCheck, kSingleGuestHelp, kSingleInstall, kSingleBrowse})
        SetEnabled(control, false);
    SetLanguageChoiceEnabled(false);
    ShowDetails(false);
    actions_.WizardInstall();
}

void CWizard::OnSingleTermsCheck() {
    if (!Exists(kSingleTermsCheck))
        return;
    const bool agreed = ToggleChecked(kSingleTermsCheck);
    // Install is enabled only while the terms box is checked; the status is registered so that it
    // follows later language changes.
    SetEnabled(kSingleInstall, agreed);
    SetLocalizedText(kSingleStatus,
                     {TextPart::String(agreed ? kStringReadyToInstall : kStringReadTerms)});
}

void CWizard::OnLanguageButton(int32_t index) {
    // Clicking the language already checked, or a button the theme lacks, changes nothing and
    // reloads nothing.
    if (!Exists(kLanguageButton1 + index) || IsChecked(kLanguageButton1 + index))
        return;
    SelectLanguage(index, false);
}

int32_t CWizard::BoxPage() const {
    // The message box is a page of its own, with a different page in the single-page layout.
    return settings_.singlePage ? kSinglePageMessage : kPageMessage;
}

void CWizard::ShowSavedPage() {
    // With no saved page, or a form that cannot be shown, the run ends; currentPage_ changes only
    // when the form was shown.
    if (savedPage_ == kPageNone || !dialog_.ShowForm(savedPage_, stepMode_)) {
        actions_.WizardExit();
        return;
    }
    currentPage_ = savedPage_;
}

void CWizard::ShowMessageBox(const std::wstring& text, int32_t purpose, int32_t type,
                             bool errorLook, int32_t extra) {
    if (currentPage_ == BoxPage() && purpose_ == kPurposeFatal) {
        // The run ends at the box shown: nothing arriving later may answer it with Retry or
        // lead back to the work.
        actions_.WizardLog("A box after the one that ends the run is not shown: " +
                           Shown(plat::ToUtf8(text)));
        return;
    }
    // The answer handlers read purpose_, so it is set before the box appears.
    purpose_ = purpose;
    // The dialog is shown and restored so that the box is seen even when the window was hidden or
    // minimised.
    plat::ShowWindow(dialog_.Window(), true);
    plat::RestoreWindow(dialog_.Window());
    boxShown_ = true;
    SetVisible(kBoxEdit, extra == kBoxExtraInput);
    SetVisible(kBoxEditCaption, extra == kBoxExtraInput);
    // The input field is emptied each time, so an earlier address never shows up in a new box.
    SetText(kBoxEdit, std::wstring());
    SetVisible(kBoxLink, extra == kBoxExtraLink);
    SetVisible(kBoxOk, type == kBoxTypeOk);
    SetVisible(kBoxYes, type == kBoxTypeYesNo);
    SetVisible(kBoxNo, type == kBoxTypeYesNo);
    SetVisible(kBoxRetry, type == kBoxTypeRetryCancel);
    SetVisible(kBoxCancel, type == kBoxTypeRetryCancel);
    SetVisible(kMessageErrorSprite, errorLook);
    SetVisible(kMessageErrorList, errorLook);
    SetVisible(kMessageList, !errorLook);
    // A box over a box replaces it: its answer leads back to the page under both, never to the
    // box page itself (where a second Retry would repeat a request still running).
    if (currentPage_ != BoxPage())
        savedPage_ = currentPage_;
    ShowPage(BoxPage());
    actions_.WizardLog("");
    actions_.WizardLog(" --------------------------------------");
    actions_.WizardLog("|              MessageBox              |");
    actions_.WizardLog("|--------------------------------------|");
    const int32_t list = errorLook ? kMessageErrorList : kMessageList;
    ClearList(list);
    // The list's own line length wins; when it reports 0, an error box wraps at 35 characters and
    // a normal one at 45.
    int32_t lineLength = 0;
    if (auto* box = dynamic_cast<CSkinListBox*>(Find(list)))
        lineLength = box->MaxCharsInLine();
    if (lineLength < 1)
        lineLength = errorLook ? kErrorLookLineLength : kNormalLookLineLength;
    // Cleared first, so BoxLines holds only this box's lines.
    boxLines_.clear();
    LayOutText(list, text, lineLength, true);
    actions_.WizardLog(" --------------------------------------");
    actions_.WizardLog("");
    // The answer most players give is under the finger: Enter presses it.
    const int32_t focus = extra == kBoxExtraInput       ? kBoxEdit
                          : type == kBoxTypeYesNo       ? kBoxNo
                          : type == kBoxTypeRetryCancel ? kBoxRetry
                                                        : kBoxOk;
    plat::SetFocus(WindowOf(focus));
}

void CWizard::ShowMessageBoxId(int32_t stringId, int32_t purpose, int32_t type, bool errorLook) {
    ShowMessageBox(String(stringId), purpose, type, errorLook, kBoxExtraNone);
}

void CWizard::ShowServerErrorBox(const std::wstring& errorText) {
    boxErrorText_ = errorText;
    // When no server is left to select, the box is skipped and the Cancel path runs at once,
    // dropping any custom server.
    if (!actions_.WizardSelectServer()) {
        // Saved first, so the single-page check in OnBoxCancel sees the page that was current.
        savedPage_ = currentPage_;
        OnBoxCancel();
        return;
    }
    ShowMessageBox(errorText, purpose_, kBoxTypeRetryCancel, true, kBoxExtraNone);
}

void CWizard::ShowServerInputBox(const std::wstring& errorText, int32_t captionId,
                                 int32_t retryPurpose) {
    boxErrorText_ = errorText;
    // purpose_ becomes kPurposeServerInput while this box is up, so the request to repeat is kept
    // here for OnBoxOk.
    savedPurpose_ = retryPurpose;
    inputCaptionId_ = captionId;
    SetLabel(kBoxEditCaption, captionId);
    ShowMessageBox(errorText, kPurposeServerInput, kBoxTypeOk, false, kBoxExtraInput);
}

void CWizard::OnBoxOk() {
    switch (purpose_) {
        case kPurposeRuntimeUpdate:
            actions_.WizardContinueAfterRuntimeUpdate();
            return;
        case kPurposeServerInput: {
            // The request's own purpose comes back first, so Retry and the error box work on
            // license, manifest, files or assistant as before.
            purpose_ = savedPurpose_;
            const std::string address = plat::ToUtf8(ControlText(kBoxEdit));
            if (actions_.WizardSetCustomServer(address)) {
                OnBoxRetry();
                return;
            }
            // With the current page set back, both paths of ShowServerErrorBox leave savedPage_ at
            // the page under the box and not at the box page.
            currentPage_ = savedPage_;
            ShowServerErrorBox(boxErrorText_);
            return;
        }
        case kPurposeFolder:
            // A folder problem ends any run that is not an installation; a paged installation
            // returns to the folder page, and a single page gets its controls back.
            if (settings_.runMode != rmInstall) {
                actions_.WizardExit();
            } else if (!settings_.singlePage) {
                ShowFolderPage();
            } else {
                RestoreSinglePageControls();
                ShowSavedPage();
            }
            return;
        case kPurposeFatal:
            actions_.WizardExit();
            return;
        default:
            ShowSavedPage();
            return;
    }
}

void CWizard::OnBoxRetry() {
    // Only the four request purposes retry; any other purpose just returns to the page under the
    // box.
    switch (purpose_) {
        case kPurposeLicense:
        case kPurposeManifest:
        case kPurposeFiles:
        case kPurposeAssistant:
            // The box goes before the new try: a second press while the assistant's prompt is up
            // would start another one and forget the first.
            ShowSavedPage();
            actions_.WizardRetry(purpose_);
            return;
        default:
            ShowSavedPage();
            return;
    }
}

void CWizard::OnBoxCancel() {
    // A custom server typed in the input box is dropped on every Cancel.
    actions_.WizardDropCustomServer();
    // Only a single-page installation whose assistant failed while the install page was under the
    // box returns to that page with its controls enabled again; every other Cancel ends the run.
    if (settings_.singlePage && settings_.runMode == rmInstall && purpose_ == kPurposeAssistant &&
        savedPage_ == kSinglePageInstaller) {
        ShowPage(kSinglePageInstaller);
        RestoreSinglePageControls();
        return;
    }
    actions_.WizardExit();
}

void CWizard::OnBoxYes() {
    // While WizardRuntimePresent is false, Yes starts the work whatever purpose_ holds.
    if (!actions_.WizardRuntimePresent()) {
        actions_.WizardStartWork();
        return;
    }
    if (purpose_ == kPurposePortableOffer) {
        // The machine's folder proposed for the standard installation is no player's: the
        // proposal moves to his own folder unless he chose one himself.
        SetGuest(true);
        OnGuestChanged(true);
        ShowSavedPage();
        actions_.WizardInstall();
        return;
    }
    // Only the question asked while the assistant works cancels it; any other Yes just exits.
    if (purpose_ == kPurposeAssistantWorks)
        actions_.WizardCancelAssistant();
    actions_.WizardExit();
}

void CWizard::OnBoxNo() {
    // While the runtime is missing, No continues as after the runtime update.
    if (!actions_.WizardRuntimePresent()) {
        actions_.WizardContinueAfterRuntimeUpdate();
        return;
    }
    // Declining the portable offer goes back to where the folder can be changed: the installer
    // page with controls restored, or the folder page.
    if (purpose_ == kPurposePortableOffer) {
        if (settings_.singlePage) {
            RestoreSinglePageControls();
            ShowPage(kSinglePageInstaller);
        } else {
            ShowFolderPage();
        }
        return;
    }
    ShowSavedPage();
}

void CWizard::SelectLanguage(int32_t index, bool fromInitialization) {
    // An index outside the list changes no language, but the button loop below still runs and
    // unchecks every button.
    if (index >= 0 && size_t(index) < languages_.entries.size()) {
        const LanguageEntry& entry = languages_.entries[size_t(index)];
        if (ISkinable* combo = Find(kLanguage))
            plat::SendMessage(*combo->GetWindowHandle(), CB_SETCURSEL, uintptr_t(index), 0);
        languages_.currentCode = entry.code;
        strings_.SetCurrent(entry.tableIndex);
        // A negative font index in the entry falls back to font 0.
        context_.fontIndex = entry.font < 0 ? 0 : entry.font;
        // An entry with an empty code is not reported to the logic object.
        if (!entry.code.empty())
            actions_.WizardLanguageChanged(entry.code, fromInitialization);
        // During initialization the texts and images are left to the start-up; a later change
        // reloads them, e.g. code "de" gives the image prefix "de_".
        if (!fromInitialization) {
            InitTextControls();
            context_.images.imagePrefix = entry.code + "_";
            for (size_t i = 0; i < dialog_.FormCount(); ++i) {
                // Only the form now shown reloads its images here.
                if (dialog_.Form(i)->GetId() == dialog_.CurrentForm())
                    dialog_.Form(i)->ReloadImages();
            }
            plat::InvalidateRect(dialog_.Window(), nullptr);
        }
    }
    // At most eight languages have a button; the entry at the index is checked and the others are
    // cleared.
    for (size_t i = 0; i < languages_.entries.size() && i < 8; ++i) {
        const int32_t button = kLanguageButton1 + int32_t(i);
        if (!Exists(button))
            continue;
        SetChecked(button, int32_t(i) == index);
        plat::InvalidateRect(WindowOf(button), nullptr);
    }
    dialog_.RefreshStepLabel();
}

void CWizard::BrowseInstallFolder() {
    // The chooser starts at the player's earlier choice, else at the proposal.
    const std::wstring current = chosenFolder_.empty() ? installFolder_ : chosenFolder_;
    // The chooser is modal with its own loop; while the flag is set, OnBtnClicked and
    // OnCBNSelChange drop every click and selection.
    choosingFolder_ = true;
    const std::optional<std::string> chosen =
        actions_.WizardChooseFolder(plat::ToUtf8(current), String(kStringFolderDialogTitle));
    choosingFolder_ = false;
    // A cancelled chooser keeps the earlier folder unchanged.
    if (!chosen)
        return;
    // Picking "/home/p/Games" with the default name "Game" gives "/home/p/Games/Game"; picking the
    // proposal itself or a folder already named "Game" keeps it as picked.
    const std::wstring folder = NormaliseChosenFolder(FolderWithDefaultName(
        plat::FromUtf8(*chosen), installFolder_, settings_.defaultFolderName));
    // A choice that normalises to nothing is refused with a box and is not stored.
    if (folder.empty()) {
        ShowMessageBoxId(kStringUnableToCreateFolder, kPurposeDefault, kBoxTypeOk, false);
        return;
    }
    chosenFolder_ = folder;
    // The choice goes into the folder field of whichever layout is used, so a later
    // ReadFolderField finds it there.
    SetText(settings_.singlePage ? kSingleFolder : kFolder, chosenFolder_);
}
