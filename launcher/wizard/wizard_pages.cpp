// The wizard's pages: which controls a theme must have, every label, the step numbers of a run,
// and the operations that switch and fill pages.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "launcher/wizard/wizard.h"
#include "platform/text/text.h"
#include "skin/button_common.h"
#include "skin/skin_combo_box.h"
#include "skin/skin_dialog.h"
#include "skin/skin_list_box.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_tree.h"

using namespace wiz;

namespace {

// Line length passed to LayOutText whenever the license text is laid out in the terms list, on
// first show and on replacement alike.
constexpr int32_t kTermsLineLength = 57;

// Labels set by InitTextControls in every mode: control, language string.
constexpr std::pair<int32_t, int32_t> kLabels[] = {
    {kDisagree, 42},
    {kAgree, 43},
    {kFirstPageInfo, 38},
    {kPortableHelp, 61},
    {kAppHelp1, 61},
    {kAppHelp1 + 1, 61},
    {kAppHelp3, 61},
    {kChangeFolder, 49},
    {kGuestCheck, 50},
    {kDesktopCheck, 52},
    {kProgramsCheck, 51},
    {kStartMenuCheck, 53},
    {kLaunch, 54},
    {kUninstall, 59},
    {kCancelIcons, 48},
    {kCancelApps, 48},
    {kCancelUninstall, 48},
    {kCancelFolder, 48},
    {kCancelDownload, 48},
    {kCancelWait, 48},
    {kCancelFirst, 48},
    {kCloseUninstall, 60},
    {kBoxCancel, 48},
    {kBoxYes, 55},
    {kBoxNo, 56},
    {kBoxOk, 57},
    {kBoxRetry, 58},
    {kHeadlineTerms, 72},
    {kHeadlineIcons, 79},
    {kHeadlineFolder, 74},
    {kHeadlineFinish, 76},
    {kHeadlineUninstall, 78},
    {kHeadlineResult, 78},
    {kHeadlineWait, 80},
    {kHeadlineApps, 81},
    {kHeadlineFirst, 82},
    {kSpeedLimitCaption, 121},
    {kClickLaunchText, 89},
    {kCompletedText, 90},
    {kProgramWillText, 91},
    {kWantUninstallText, 92},
};

// Labels of the single-page layout.
constexpr std::pair<int32_t, int32_t> kSinglePageLabels[] = {
    {kSingleTermsCheck, 43},       {kSingleDetailsCheck, 62},  {kSingleTermsButton, 72},
    {kSingleBrowse, 63},           {kSingleInstall, 64},       {kSingleCancel, 48},
    {kSingleCancelUpdate, 48},     {kSingleDesktopCheck, 52},  {kSingleStartMenuCheck, 53},
    {kSingleProgramsCheck, 51},    {kSingleGuestCheck, 50},    {kSingleGuestHelp, 61},
    {kSingleShortcutsCaption, 67}, {kSingleClientCaption, 68},
};

// Headline and whether the cancel button shows, by first-page kind.
struct FirstPageLook {
    // Language string id set as the first-page headline, on kSingleStatus in the single-page
    // layout.
    int32_t headline;
    // Whether kCancelFirst is shown; read only in the multi-page layout.
    bool cancel;
};

// Kinds 1 and 7 hide the cancel button, and any kind not listed, such as 0 or 2, falls to the
// default look {85, true}.
FirstPageLook FirstPageLookOf(int32_t kind) {
    switch (kind) {
        case 1:
            return {84, false};
        case 3:
            return {82, true};
        case 4:
            return {73, true};
        case 5:
            return {77, true};
        case 6:
            return {88, true};
        case 7:
            return {87, false};
        default:
            return {85, true};
    }
}

// Language string ids used by the progress, status and speed lines below.
constexpr int32_t kStringConnecting = 18;
constexpr int32_t kStringDownloadingOf = 4;
constexpr int32_t kStringDownloadingUnknown = 5;
constexpr int32_t kStringWaitPercent = 17;
constexpr int32_t kStringReadyToInstall = 66;
constexpr int32_t kStringReadTerms = 65;
constexpr int32_t kStringSpeedLine = 120;
// Base of three consecutive unit strings: SizeParts adds 0, 1 or 2 to it.
constexpr int32_t kStringSizeKb = 126;

}  // namespace

namespace {

// "1.5 MB" and the like, with the unit word of the table.
std::vector<TextPart> SizeParts(uint64_t bytes) {
    // unit counts the extra divisions by 1024 past kilobytes; it stops at 2, so very large amounts
    // stay in the third unit with a number of 1000 or more.
    int32_t unit = 0;
    // Starts in kilobytes: 1536 bytes give 1.5 with unit 0, while 3,000,000 bytes give 2929.7,
    // then 2.86 with unit 1.
    double value = double(bytes) / 1024;
    while (value >= 1000 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    char number[32];
    // One decimal below 10 and none from 10 up, so 2.86 prints "2.9" and 2929.7 would print
    // "2930".
    std::snprintf(number, sizeof number, value < 10 ? "%.1f" : "%.0f", value);
    // The first part is the unit string id and the second the number text; callers read them back
    // as size[0] and size[1].
    return {TextPart::String(kStringSizeKb + unit), TextPart::Text(plat::FromUtf8(number))};
}

// Hours appear only when needed: 3725 seconds become "1:02:05" and 125 seconds become "2:05"; in
// the short form the minutes are not capped at 59.
std::wstring Duration(uint64_t seconds) {
    char out[32];
    if (seconds >= 3600)
        std::snprintf(out, sizeof out, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(out, sizeof out, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return plat::FromUtf8(out);
}

}  // namespace

// Returns false when a control that later code reaches by id is missing from the theme. The
// message list and the five box buttons are needed in every layout, the other lists and fields
// only in the multi-page one; failure stays empty when the download, wait or box controls are what
// is missing.
bool CWizard::CheckSkinControls(std::string& failure) {
    failure.clear();
    if (!Exists(kMessageList)) {
        failure = "Failed create mbox listbox";
        return false;
    }
    if (!settings_.singlePage) {
        if (!Exists(kTermsList)) {
            failure = "Failed create terms listbox";
            return false;
        }
        if (!Exists(kResultList)) {
            failure = "Failed create errors listbox";
            return false;
        }
        if (!Exists(kFolder)) {
            failure = "Failed";
            return false;
        }
        if (!Exists(kDownloadInfo) || !Exists(kWaitInfo) || !Exists(kDownloadProgress))
            return false;
    }
    return Exists(kBoxNo) && Exists(kBoxYes) && Exists(kBoxOk) && Exists(kBoxRetry) &&
           Exists(kBoxCancel);
}

// Stores the three shortcut choices and, in the single-page layout, copies them to its checkboxes
// before any label is set.
void CWizard::StartUp(bool desktopShortcut, bool startMenuShortcut, bool programsShortcut) {
    desktopShortcut_ = desktopShortcut;
    startMenuShortcut_ = startMenuShortcut;
    programsShortcut_ = programsShortcut;
    if (settings_.singlePage) {
        SetChecked(kSingleDesktopCheck, desktopShortcut_);
        SetChecked(kSingleStartMenuCheck, startMenuShortcut_);
        SetChecked(kSingleProgramsCheck, programsShortcut_);
    }
    InitTextControls();
    if (settings_.runMode == rmUninstaller)
        SetLanguageChoiceEnabled(false);
    SetVisible(kLanguage, true);
    // At most eight language buttons, one per entry, and they show only in install mode, while the
    // combo shows in every mode.
    for (size_t i = 0; i < languages_.entries.size() && i < 8; ++i)
        SetVisible(kLanguageButton1 + int32_t(i), settings_.runMode == rmInstall);
    actions_.WizardLog("Dialog skin controls .. OK");
}

// Sets the table labels first, then the labels that depend on settings, then fills both combos and
// finally refreshes the localized texts. Speed-limit items are rebuilt from String on each call,
// while language items are added only once.
void CWizard::InitTextControls() {
    actions_.WizardLog("Init text controls .. ", false);
    if (settings_.singlePage) {
        // In uninstaller mode the install button takes string 48, the same string every cancel
        // button uses; every other single-page control gets its table label.
        for (const auto& [id, label] : kSinglePageLabels) {
            // An update shows the other cancel button, and its label, only when the theme has it.
            if (settings_.runMode == rmUninstaller && id == kSingleInstall)
                SetLabel(id, 48);
            else
                SetLabel(id, label);
        }
    }
    for (const auto& [id, label] : kLabels)
        SetLabel(id, label);
    // backNextArrowsInText swaps the pair 46/47 for 44/45 on all three back and all three next
    // buttons.
    const int32_t back = settings_.backNextArrowsInText ? 44 : 46;
    const int32_t next = settings_.backNextArrowsInText ? 45 : 47;
    for (int32_t id : {kBack, kBackIcons, kBackApps})
        SetLabel(id, back);
    for (int32_t id : {kNext, kNextIcons, kNextApps})
        SetLabel(id, next);
    // Install mode uses 86, download mode 75, and every other mode 87.
    const int32_t downloadHeadline = settings_.runMode == rmInstall    ? 86
                                     : settings_.runMode == rmDownload ? 75
                                                                       : 87;
    SetLabel(kHeadlineDownload, downloadHeadline);
    SetText(kUninstallPathText, installFolder_);
    // inputCaptionId_ is a string id like the table entries, not a text.
    SetLabel(kBoxEditCaption, inputCaptionId_);
    actions_.WizardLog("OK");
    // The combos are filled after all labels and before RefreshLocalizedText(-1).
    FillLanguageChoice();
    FillSpeedLimitChoice();
    RefreshLocalizedText(-1);
}

// Items are added only while the combo is empty, so a second call does not duplicate them; each
// item is keyed by the language code and shown with its long name, icon and font.
void CWizard::FillLanguageChoice() {
    auto* combo = dynamic_cast<CSkinComboBox*>(Find(kLanguage));
    if (combo && plat::SendMessage(*combo->GetWindowHandle(), CB_GETCOUNT, 0, 0) == 0) {
        for (const LanguageEntry& entry : languages_.entries) {
            const std::wstring code = plat::FromUtf8(entry.code);
            combo->AddItem(code,
                           ComboItemLook{plat::FromUtf8(entry.longName), entry.icon, entry.font});
        }
    }
    // Selects the entry whose code equals currentCode; if two entries share a code, the later one
    // is selected last.
    for (size_t i = 0; i < languages_.entries.size(); ++i) {
        if (languages_.entries[i].code == languages_.currentCode)
            SelectLanguage(int32_t(i), true);
    }
}

// Rebuilds the six fixed choices in the current language and keeps the selected position.
void CWizard::FillSpeedLimitChoice() {
    auto* combo = dynamic_cast<CSkinComboBox*>(Find(kSpeedLimit));
    if (!combo)
        return;
    const plat::WindowHandle window = *combo->GetWindowHandle();
    // Read before CB_RESETCONTENT clears the selection; -1 means nothing was selected.
    const intptr_t selected = plat::SendMessage(window, CB_GETCURSEL, 0, 0);
    plat::SendMessage(window, CB_RESETCONTENT, 0, 0);
    static constexpr uint64_t kMegabytes[] = {0, 1, 2, 5, 10, 20};
    // A stored limit that is none of the choices keeps its own item in the new language.
    const std::vector<uint64_t> others(
        speedLimits_.begin() + std::ptrdiff_t(std::min(speedLimits_.size(), std::size(kMegabytes))),
        speedLimits_.end());
    // speedLimits_ mirrors the combo items one for one: the six fixed limits first, then those
    // added by AddSpeedLimitItem, which others now holds. On the first call the vector is empty
    // and min keeps begin() + n inside it.
    speedLimits_.clear();
    // 0 shows string 122; other values format string 123 with the number, falling back to text
    // such as "5 MB/s" when formatting fails.
    for (uint64_t megabytes : kMegabytes) {
        std::wstring text =
            megabytes == 0
                ? String(122)
                : FormatChecked(String(123), std::vector{FormatArg::Integer(int64_t(megabytes))})
                      .value_or(std::to_wstring(megabytes) + L" MB/s");
        // Items are keyed by their text; the number keeps two languages' texts apart.
        const std::wstring key = std::to_wstring(megabytes);
        combo->AddItem(key, ComboItemLook{text, -1, context_.fontIndex});
        // Stored in bytes per second: 5 << 20 is 5,242,880.
        speedLimits_.push_back(megabytes << 20);
    }
    // The extra limits go back after the fixed ones in their old order, so the saved index still
    // names the same limit.
    for (uint64_t bytesPerSecond : others)
        AddSpeedLimitItem(*combo, bytesPerSecond);
    // If nothing was selected before, the first item, the 0 choice, is selected.
    plat::SendMessage(window, CB_SETCURSEL, selected >= 0 ? uintptr_t(selected) : 0, 0);
}

// Appends one item for a limit that matches no fixed choice. It is keyed by the byte count plus
// "B", so its key cannot equal a fixed key such as "5".
void CWizard::AddSpeedLimitItem(CSkinComboBox& combo, uint64_t bytesPerSecond) {
    // For 1536 bytes per second the unit string is 126 and the number "1.5"; the item shows that
    // string formatted with "1.5", or "1.5" alone if formatting fails, followed by "/s".
    std::vector<TextPart> size = SizeParts(bytesPerSecond);
    const std::wstring text =
        FormatChecked(String(int32_t(size[0].value)), std::vector{FormatArg::Text(size[1].text)})
            .value_or(size[1].text) +
        L"/s";
    combo.AddItem(std::to_wstring(bytesPerSecond) + L"B",
                  ComboItemLook{text, -1, context_.fontIndex});
    // Pushed last so that its index in speedLimits_ matches its position in the combo.
    speedLimits_.push_back(bytesPerSecond);
}

void CWizard::SetSpeedLimitChoice(uint64_t bytesPerSecond) {
    auto* combo = dynamic_cast<CSkinComboBox*>(Find(kSpeedLimit));
    if (!combo)
        return;
    // Matches by exact byte value, so index ends at the match or, after the append below, at the
    // new item's position.
    size_t index = 0;
    while (index < speedLimits_.size() && speedLimits_[index] != bytesPerSecond)
        ++index;
    // A limit set some other way is shown as it is.
    if (index == speedLimits_.size())
        AddSpeedLimitItem(*combo, bytesPerSecond);
    plat::SendMessage(*combo->GetWindowHandle(), CB_SETCURSEL, index, 0);
}

void CWizard::SetStepNumber(int32_t page, int32_t step) {
    dialog_.SetStepNumber(page, step);
}

// Three apps share one page: 7 apps need (6 / 3) + 1 = 3 pages, and 0 apps need none.
void CWizard::SetApps(std::vector<WizardApp> apps) {
    apps_ = std::move(apps);
    extAppPages_ = apps_.empty() ? 0 : int32_t((apps_.size() - 1) / 3 + 1);
}

// Gives each page of this run its step number and sets the total. checkStep_ and launchStep_ are
// steps with no page of their own; ShowFirstPage reads them for kPageFirst.
void CWizard::LayoutStepNumbers(bool shortcutsToUpdate) {
    const RunMode mode = settings_.runMode;
    if (mode == rmInstall) {
        if (settings_.singlePage) {
            dialog_.SetStepTotal(1);
            return;
        }
        // With the icons page, two app pages and no guest: terms 1, folder 2, shortcuts 3, apps
        // 4–5, wait 6, check 7, download 8, finish 9, and a total of 9.
        int32_t n = 1;
        SetStepNumber(kPageTerms, n++);
        SetStepNumber(kPageFolder, n++);
        if (!settings_.skipIconsPage)
            SetStepNumber(kPageShortcuts, n++);
        firstExtAppStep_ = n;
        n += extAppPages_;
        // A guest install has no wait step.
        if (!guest_)
            SetStepNumber(kPageWait, n++);
        checkStep_ = n++;
        SetStepNumber(kPageDownload, n++);
        SetStepNumber(kPageFinish, n);
        dialog_.SetStepTotal(n);
        return;
    }
    if (mode == rmUpdate) {
        // The step text hides when there are no app pages, unless pageNumeration asks for numbers.
        dialog_.SetStepTextHidden(extAppPages_ == 0 && !settings_.pageNumeration);
        if (settings_.singlePage) {
            dialog_.SetStepTotal(1);
            return;
        }
        // Update runs open on the app pages. With one app page, no guest and shortcuts to update:
        // apps 1, wait 2, check 3, download 4, launch 5, and a total of 5.
        firstExtAppStep_ = 1;
        int32_t n = extAppPages_ + 1;
        if (!guest_ && shortcutsToUpdate)
            SetStepNumber(kPageWait, n++);
        checkStep_ = n++;
        SetStepNumber(kPageDownload, n++);
        launchStep_ = n;
        dialog_.SetStepTotal(n);
        return;
    }
    // Other modes show no step text and count a single step.
    dialog_.SetStepTextHidden(true);
    dialog_.SetStepTotal(1);
}

// ShowForm gets the current stepMode_, which ShowDetails sets in install mode.
void CWizard::ShowPage(int32_t page) {
    // Where the player was is what a support log needs first.
    if (page != currentPage_)
        actions_.WizardLog("Page shown: " + std::to_string(page));
    currentPage_ = page;
    dialog_.ShowForm(page, stepMode_);
}

void CWizard::ShowTermsPage(const std::wstring& licenseText) {
    // Cleared first, so the new text replaces any earlier terms instead of extending them.
    ClearList(kTermsList);
    LayOutText(kTermsList, licenseText, kTermsLineLength, false);
    SetVisible(kAgree, true);
    SetVisible(kDisagree, true);
    ShowPage(kPageTerms);
    // Focus is set after ShowPage has shown the page.
    plat::SetFocus(WindowOf(kAgree));
}

void CWizard::ReplaceTerms(const std::wstring& licenseText) {
    // Terms asked for in another language may arrive after the player agreed and went on: they
    // replace the text, and never bring the terms page back over the work.
    if (currentPage_ == kPageTerms) {
        ShowTermsPage(licenseText);
        return;
    }
    ClearList(kTermsList);
    LayOutText(kTermsList, licenseText, kTermsLineLength, false);
}

void CWizard::ShowFolderPage() {
    // A folder the player chose wins over the install folder whenever it is non-empty.
    SetText(kFolder, chosenFolder_.empty() ? installFolder_ : chosenFolder_);
    SetChecked(kGuestCheck, guest_);
    ShowPage(kPageFolder);
}

void CWizard::ShowDownloadPage() {
    if (settings_.singlePage) {
        SetVisible(kSingleBusy, false);
        SetBar(kSingleProgress, 0);
        ShowPage(kSinglePageInstaller);
    } else {
        ShowPage(kPageDownload);
    }
    // Clears any speed line left from an earlier download and starts the status at the connecting
    // string.
    SetText(kDownloadSpeedInfo, std::wstring());
    SetLocalizedText(settings_.singlePage ? kSingleStatus : kDownloadInfo,
                     {TextPart::String(kStringConnecting)});
}

// kind picks the headline and the cancel button through FirstPageLookOf; the single-page layout
// then hides, disables or shows its controls by run mode.
void CWizard::ShowFirstPage(int32_t kind) {
    firstPageKind_ = kind;
    SetLocalizedText(kFirstPageInfo, {TextPart::String(38)});
    const FirstPageLook look = FirstPageLookOf(kind);
    SetLocalizedText(settings_.singlePage ? kSingleStatus : kHeadlineFirst,
                     {TextPart::String(look.headline)});
    if (!settings_.singlePage) {
        SetVisible(kCancelFirst, look.cancel);
        // Kind 4 shows checkStep_, kinds 5 and 6 show launchStep_, and every other kind shows 0.
        const int32_t step = kind == 4 ? checkStep_ : (kind == 5 || kind == 6) ? launchStep_ : 0;
        SetStepNumber(kPageFirst, step);
        ShowPage(kPageFirst);
        return;
    }
    const RunMode mode = settings_.runMode;
    // The update cancel button stays visible only in update mode.
    if (mode != rmUpdate)
        SetVisible(kSingleCancelUpdate, false);
    if (mode == rmSetLongName) {
        HideSinglePageInstallControls();
    } else if (mode == rmUpdate) {
        HideSinglePageInstallControls();
        SetVisible(kSingleBusy, true);
    } else {
        // Install-like modes keep the controls visible but disable them and close the details,
        // leaving only cancel enabled.
        SetLanguageChoiceEnabled(false);
        for (int32_t id : {kSingleBrowse, kSingleInstall, kSingleTermsButton, kSingleTermsCheck})
            SetEnabled(id, false);
        ShowDetails(false);
        for (int32_t id : {kSingleDesktopCheck, kSingleStartMenuCheck, kSingleProgramsCheck,
                           kSingleGuestCheck, kSingleGuestHelp, kSingleDetailsCheck})
            SetEnabled(id, false);
        SetEnabled(kSingleCancel, true);
        SetVisible(kSingleBusy, true);
        SetVisible(kSingleProgress, true);
    }
    ShowPage(kSinglePageInstaller);
}

void CWizard::ShowSinglePage() {
    // Only install mode restores the controls and fills the folder and guest fields; other modes
    // just show the page.
    if (settings_.runMode == rmInstall) {
        RestoreSinglePageControls();
        SetText(kSingleFolder, chosenFolder_.empty() ? installFolder_ : chosenFolder_);
        SetChecked(kSingleGuestCheck, guest_);
    }
    ShowPage(kSinglePageInstaller);
}

// Fills three rows from page index and hides rows past the end of apps_ together with their help.
// With 4 apps and index 1, row 0 shows app 3 and rows 1 and 2 hide.
void CWizard::ShowExtAppsPage(int32_t index) {
    extAppPage_ = index;
    // The step number is the page's offset from firstExtAppStep_, which LayoutStepNumbers sets.
    SetStepNumber(kPageApps, index + firstExtAppStep_);
    for (int32_t row = 0; row < 3; ++row) {
        const size_t app = size_t(3 * index + row);
        const bool present = app < apps_.size();
        if (present) {
            SetText(kAppCheck1 + row, apps_[app].name);
            SetChecked(kAppCheck1 + row, apps_[app].selected);
        }
        SetVisible(kAppCheck1 + row, present);
        SetVisible(kAppHelp1 + row, present);
    }
    // In update mode the first app page is step 1, so it gets no back button.
    SetVisible(kBackApps, !(index == 0 && settings_.runMode == rmUpdate));
    ShowPage(kPageApps);
}

// Reads the rows of extAppPage_, so it must run before ShowExtAppsPage moves to another page; rows
// beyond apps_ are skipped.
void CWizard::SaveExtAppsChoices() {
    for (int32_t row = 0; row < 3; ++row) {
        const size_t app = size_t(3 * extAppPage_ + row);
        if (app < apps_.size())
            apps_[app].selected = IsChecked(kAppCheck1 + row);
    }
}

void CWizard::ShowFinishPage() {
    ShowPage(kPageFinish);
    // Focus moves to the launch control after the page is shown.
    plat::SetFocus(WindowOf(kLaunch));
}

void CWizard::ShowUninstallQuestion() {
    SetText(kUninstallPathText, installFolder_);
    ShowPage(settings_.singlePage ? kSinglePageUninstall : kPageUninstall);
}

void CWizard::ShowResult(int32_t code, bool install) {
    // An installation that failed is no uninstall: the headline says which work ended.
    SetLocalizedText(kHeadlineResult, {TextPart::String(install ? 125 : 78)});
    ShowPage(settings_.singlePage ? kSinglePageResult : kPageResult);
    // String 100 + code is appended as a new last row, so code 3 adds string 103; earlier rows
    // stay.
    if (auto* list = dynamic_cast<CSkinListBox*>(Find(kResultList)))
        list->InsertRow(list->RowCount(), String(100 + code));
}

void CWizard::ShowWaitPage(int32_t headlineId) {
    SetLocalizedText(kHeadlineWait, {TextPart::String(headlineId)});
    if (settings_.singlePage) {
        SetVisible(kSingleBusy, true);
        ShowPage(kSinglePageInstaller);
    } else {
        ShowPage(kPageWait);
    }
    // Called after ShowPage on purpose: in the multi-page layout SetWaitProgress does nothing
    // unless the wait page is current.
    SetWaitProgress(0);
}

void CWizard::ShowUninstallWaitPage() {
    // The headline is set only if the theme has it.
    if (Exists(kHeadlineWait))
        SetLocalizedText(kHeadlineWait, {TextPart::String(78)});
    if (settings_.singlePage) {
        // Hides the install controls but brings the install button back enabled; in uninstaller
        // mode its label is string 48.
        HideSinglePageInstallControls();
        SetEnabled(kSingleInstall, true);
        SetVisible(kSingleInstall, true);
        ShowPage(kSinglePageInstaller);
    } else {
        ShowPage(kPageWait);
    }
    SetWaitProgress(0);
}

// The status shows kilobytes, with received and total each divided by 1024.
void CWizard::SetDownloadProgress(uint64_t received, int64_t total) {
    const int32_t text = settings_.singlePage ? kSingleStatus : kDownloadInfo;
    const int32_t bar = settings_.singlePage ? kSingleProgress : kDownloadProgress;
    // Without a known total the bar runs against a nominal megabyte.
    const uint64_t whole = total > 0 ? uint64_t(total) : 1024000;
    if (total > 0) {
        SetLocalizedText(
            text, {TextPart::String(kStringDownloadingOf), TextPart::Real(double(received) / 1024),
                   TextPart::Real(double(total) / 1024)});
    } else {
        SetLocalizedText(text, {TextPart::String(kStringDownloadingUnknown),
                                TextPart::Real(double(received) / 1024)});
    }
    // A total of 2,000,000 with 500,000 received gives 25%. With no total, 512,000 received gives
    // 50%, and anything from 1,024,000 on stays at 100%.
    const uint64_t percent = received >= whole ? 100 : received * 100 / whole;
    SetBar(bar, int32_t(percent));
}

void CWizard::SetDownloadStatus(std::vector<TextPart> parts, int32_t percent) {
    SetLocalizedText(settings_.singlePage ? kSingleStatus : kDownloadInfo, std::move(parts));
    SetBar(settings_.singlePage ? kSingleProgress : kDownloadProgress, percent);
}

// The single-page layout always updates; the multi-page one updates only while the wait page is
// current, so progress reported elsewhere is dropped.
void CWizard::SetWaitProgress(int32_t percent) {
    if (!settings_.singlePage && currentPage_ != kPageWait)
        return;
    SetBar(settings_.singlePage ? kSingleProgress : kWaitProgress, percent);
    SetLocalizedText(
        settings_.singlePage ? kSingleStatus : kWaitInfo,
        {TextPart::String(kStringWaitPercent), TextPart::Integer(percent), TextPart::Text(L"%")});
}

void CWizard::SetSpeedLine(uint64_t bytesPerSecond, std::optional<uint64_t> secondsLeft) {
    if (!Exists(kDownloadSpeedInfo))
        return;
    // A zero speed blanks the line and removes its entry from localized_.
    if (bytesPerSecond == 0) {
        SetText(kDownloadSpeedInfo, std::wstring());
        localized_.erase(kDownloadSpeedInfo);
        return;
    }
    std::vector<TextPart> size = SizeParts(bytesPerSecond);
    const std::wstring speed =
        FormatChecked(String(size[0].value == 0 ? kStringSizeKb : int32_t(size[0].value)),
                      std::vector{FormatArg::Text(size[1].text)})
            .value_or(size[1].text);
    // Speed with its unit, then the time left as Duration gives it, or "-" when it is unknown.
    SetLocalizedText(kDownloadSpeedInfo,
                     {TextPart::String(kStringSpeedLine), TextPart::Text(speed),
                      TextPart::Text(secondsLeft ? Duration(*secondsLeft) : L"-")});
}

// Shows or hides the single-page detail controls. In install mode it also switches stepMode_
// between 3 and 0, and it always reshows the installer page so that ShowForm gets the current
// mode.
void CWizard::ShowDetails(bool on) {
    for (int32_t id :
         {kSingleDesktopCheck, kSingleStartMenuCheck, kSingleProgramsCheck, kSingleShortcutsCaption,
          kSingleClientCaption, kSingleGuestCheck, kSingleGuestHelp, kSingleSettingsSprite})
        SetVisible(id, on);
    if (settings_.runMode == rmInstall)
        stepMode_ = on ? 3 : 0;
    ShowPage(kSinglePageInstaller);
    SetChecked(kSingleDetailsCheck, on);
}

void CWizard::SetLanguageChoiceEnabled(bool on) {
    if (auto* combo = dynamic_cast<CSkinComboBox*>(Find(kLanguage))) {
        combo->SetEnabled(on);
        // CB_SHOWDROPDOWN with 0 closes an open drop-down list, so the list does not stay open on
        // a disabled combo.
        plat::SendMessage(*combo->GetWindowHandle(), CB_SHOWDROPDOWN, 0, 0);
    }
    // The same eight-button cap as in StartUp.
    for (size_t i = 0; i < languages_.entries.size() && i < 8; ++i)
        SetEnabled(kLanguageButton1 + int32_t(i), on);
}

void CWizard::HideSinglePageInstallControls() {
    for (int32_t id : {kSingleBrowse, kSingleTermsButton, kSingleTermsCheck, kSingleDetailsCheck,
                       kSingleCancel, kSingleInstall, kSingleFolder})
        SetVisible(id, false);
    // ShowDetails(false) also reshows the installer page.
    ShowDetails(false);
    SetVisible(kSingleBusy, false);
    SetBar(kSingleProgress, 0);
}

void CWizard::RestoreSinglePageControls() {
    SetLanguageChoiceEnabled(true);
    for (int32_t id : {kSingleBrowse, kSingleTermsButton, kSingleTermsCheck, kSingleDetailsCheck,
                       kSingleCancel, kSingleDesktopCheck, kSingleStartMenuCheck,
                       kSingleProgramsCheck, kSingleGuestCheck, kSingleGuestHelp})
        SetEnabled(id, true);
    // A theme without the terms check counts as agreed; the install button and the status string
    // both follow that result.
    const bool hasTerms = Exists(kSingleTermsCheck);
    const bool agreed = !hasTerms || IsChecked(kSingleTermsCheck);
    SetEnabled(kSingleInstall, agreed);
    SetLocalizedText(kSingleStatus,
                     {TextPart::String(agreed ? kStringReadyToInstall : kStringReadTerms)});
    SetVisible(kSingleBusy, false);
    SetBar(kSingleProgress, 0);
}

// Keeps the uninstall path text and the active layout's folder field in step; the field still
// shows chosenFolder_ if one was chosen.
void CWizard::SetInstallFolder(const std::wstring& folder) {
    installFolder_ = folder;
    SetText(kUninstallPathText, folder);
    SetText(settings_.singlePage ? kSingleFolder : kFolder,
            chosenFolder_.empty() ? installFolder_ : chosenFolder_);
}

// Returns what the field of the active layout holds now, which may differ from both stored
// folders.
std::wstring CWizard::FolderFieldText() const {
    return ControlText(settings_.singlePage ? kSingleFolder : kFolder);
}

void CWizard::SetGuest(bool guest) {
    guest_ = guest;
    // Only the checkbox of the active layout is updated.
    SetChecked(settings_.singlePage ? kSingleGuestCheck : kGuestCheck, guest);
}
