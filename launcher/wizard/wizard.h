#pragma once
// The installer wizard: the pages of the theme, the texts of their controls, the step numbers,
// the commands of every button and the wizard's own message box. It addresses controls by their
// identifiers only and leaves every action that does work (installing, downloading, starting the
// game, the assistant) to the logic object through IWizardActions. User-interface thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/run_mode.h"
#include "launcher/wizard/checked_format.h"
#include "launcher/wizard/wizard_ids.h"
#include "skin/skin_form_notify.h"

class CDialog;
class CSkinComboBox;
class ISkinable;
class CLauncherLangTable;
struct CLanguageList;
struct SkinContext;

// What the wizard needs of the logic object.
class IWizardActions {
public:
    virtual ~IWizardActions() = default;
    virtual void WizardLog(const std::string& text, bool lineEnd = true) = 0;
    // The orderly exit.
    virtual void WizardExit() = 0;
    // The install button: the folder and choices are made.
    virtual void WizardInstall() = 0;
    virtual void WizardUninstall() = 0;
    // The launch button, after the first page "Launching" is shown.
    virtual void WizardLaunch() = 0;
    // Retry of a failed request (purpose 5 license, 6 manifest, 7 files) or of the assistant's
    // start (9).
    virtual void WizardRetry(int32_t purpose) = 0;
    virtual void WizardCancelAssistant() = 0;
    virtual void WizardContinueAfterRuntimeUpdate() = 0;
    virtual void WizardStartWork() = 0;
    virtual bool WizardRuntimePresent() const = 0;
    // The server address typed into the box: true when it was taken as the server to use.
    virtual bool WizardSetCustomServer(const std::string& address) = 0;
    virtual void WizardDropCustomServer() = 0;
    // For the server error box: false when no server is left to select.
    virtual bool WizardSelectServer() = 0;
    // The selected server's address ("" when none).
    virtual std::string WizardServerUrl() const = 0;
    // Opens an address in the desktop's browser.
    virtual void WizardOpenUrl(const std::string& url) = 0;
    // The language changed by the player: store it and tell the downloader.
    virtual void WizardLanguageChanged(const std::string& code, bool fromInitialization) = 0;
    // The folder chooser (modal); nullopt when nothing was chosen.
    virtual std::optional<std::string> WizardChooseFolder(const std::string& start,
                                                          const std::wstring& title) = 0;
    // The speed limit chosen on the download page, in bytes per second (0: none).
    virtual void WizardSpeedLimitChanged(uint64_t bytesPerSecond) = 0;
    // The folder proposed for a new installation of this kind ("" when none).
    virtual std::wstring WizardDefaultFolder(bool guest) = 0;
};

struct WizardSettings {
    RunMode runMode = rmInstall;
    bool singlePage = false;
    bool skipIconsPage = false;
    bool backNextArrowsInText = true;
    bool pageNumeration = true;
    // The default folder name a folder chosen in the chooser gets appended.
    std::wstring defaultFolderName;
};

// An additional application the player may choose with the game.
struct WizardApp {
    std::wstring name;
    std::wstring help;
    std::string package;
    bool selected = true;
};

// One part of a control's registered text.
struct TextPart {
    enum Kind : int32_t { kStringId = 0, kReal = 1, kInteger = 2, kText = 3 };
    Kind kind = kStringId;
    int64_t value = 0;
    double real = 0;
    std::wstring text;

    static TextPart String(int32_t id) { return {kStringId, id, 0, {}}; }
    static TextPart Integer(int64_t value) { return {kInteger, value, 0, {}}; }
    static TextPart Real(double value) { return {kReal, 0, value, {}}; }
    static TextPart Text(std::wstring text) { return {kText, 0, 0, std::move(text)}; }
};

class CWizard final : public ISkinFormNotify {
public:
    // Everything given must outlive the wizard. `context` is the dialog's: a language change
    // updates its font index and image prefix.
    CWizard(CDialog& dialog, SkinContext& context, CLanguageList& languages,
            CLauncherLangTable& strings, WizardSettings settings, IWizardActions& actions);

    // ISkinFormNotify
    void OnBtnClicked(int32_t id) override;
    void OnCBNSelChange(uintptr_t wParam) override;

    // The controls the launcher cannot work without. A missing message list, terms list, result
    // list or folder field sets `failure` to the text to show; false otherwise when one is missing.
    bool CheckSkinControls(std::string& failure);
    // The start-up after CheckSkinControls: shortcut check boxes, every label, the language choice.
    void StartUp(bool desktopShortcut, bool startMenuShortcut, bool programsShortcut);
    void InitTextControls();

    // Registered texts follow language changes.
    void SetLocalizedText(int32_t id, std::vector<TextPart> parts);
    void RefreshLocalizedText(int32_t id = -1);
    // The text of a control now (not registered).
    void SetControlText(int32_t id, const std::wstring& text);

    // Step numbers for the run mode; `shortcutsToUpdate` only matters in an update.
    void LayoutStepNumbers(bool shortcutsToUpdate);
    void SetApps(std::vector<WizardApp> apps);
    const std::vector<WizardApp>& Apps() const { return apps_; }

    // Pages.
    void ShowPage(int32_t page);
    void ShowTermsPage(const std::wstring& licenseText);
    // New terms (in the language just chosen): shown at once on the terms page, else kept.
    void ReplaceTerms(const std::wstring& licenseText);
    void ShowFolderPage();
    void ShowDownloadPage();
    void ShowFirstPage(int32_t kind);
    void ShowExtAppsPage(int32_t index);
    void SaveExtAppsChoices();
    void ShowFinishPage();
    void ShowUninstallQuestion();
    void ShowUninstallWaitPage();
    // Page 7 (3) with the result line 100 + code; `install` names the headline after the work.
    void ShowResult(int32_t code, bool install);
    void ShowWaitPage(int32_t headlineId);
    // The single page of an update or an installation waiting for its install button.
    void ShowSinglePage();

    // Progress: the download page's text and bar (received and total in bytes; a total of 0 or
    // less is unknown), the wait page, and the line with speed and time left.
    void SetDownloadProgress(uint64_t received, int64_t total);
    void SetDownloadStatus(std::vector<TextPart> parts, int32_t percent);
    void SetWaitProgress(int32_t percent);
    void SetSpeedLine(uint64_t bytesPerSecond, std::optional<uint64_t> secondsLeft);

    // Single-page layout.
    void ShowDetails(bool on);
    void SetLanguageChoiceEnabled(bool on);
    void HideSinglePageInstallControls();
    void RestoreSinglePageControls();

    // Message boxes.
    void ShowMessageBox(const std::wstring& text, int32_t purpose, int32_t type, bool errorLook,
                        int32_t extra = wiz::kBoxExtraNone);
    void ShowMessageBoxId(int32_t stringId, int32_t purpose, int32_t type, bool errorLook);
    // Retry/Cancel with the remembered error text, after the server is selected again.
    void ShowServerErrorBox(const std::wstring& errorText);
    // The server address input box (all servers failed): OK with an address repeats the request
    // of `retryPurpose` (5, 6, 7 or 9) against it.
    void ShowServerInputBox(const std::wstring& errorText, int32_t captionId, int32_t retryPurpose);
    // The box the failover shows when it has no server left: the input line when offered.
    const std::wstring& RememberedErrorText() const { return boxErrorText_; }

    void SelectLanguage(int32_t index, bool fromInitialization);
    void BrowseInstallFolder();

    // The install folder shown on the destination page and the uninstall question.
    void SetInstallFolder(const std::wstring& folder);
    // The folder field's text (what the player typed or chose); empty when the page has none.
    std::wstring FolderFieldText() const;
    bool Guest() const { return guest_; }
    // The folder the player chose or typed ("" when he kept the proposal).
    const std::wstring& ChosenFolder() const { return chosenFolder_; }
    // The folder the installation goes to: the player's choice, else the proposal shown.
    const std::wstring& FolderChoice() const {
        return chosenFolder_.empty() ? installFolder_ : chosenFolder_;
    }
    // Shows the stored limit as the speed limit choice.
    void SetSpeedLimitChoice(uint64_t bytesPerSecond);
    void SetGuest(bool guest);
    bool DesktopShortcut() const { return desktopShortcut_; }
    bool StartMenuShortcut() const { return startMenuShortcut_; }
    bool ProgramsShortcut() const { return programsShortcut_; }
    int32_t CurrentPage() const { return currentPage_; }
    int32_t SavedPage() const { return savedPage_; }
    int32_t Purpose() const { return purpose_; }
    int32_t FirstPageKind() const { return firstPageKind_; }
    int32_t StepMode() const { return stepMode_; }
    bool BoxShown() const { return boxShown_; }
    // The lines of the box shown last, as laid out.
    const std::vector<std::wstring>& BoxLines() const { return boxLines_; }
    // The text a control shows now ("" when it has no window).
    std::wstring ControlText(int32_t id) const;
    bool IsControlShown(int32_t id) const;
    bool IsChecked(int32_t id) const;
    bool IsEnabled(int32_t id) const;

    static constexpr int32_t kPageNone = -1;

private:
    std::wstring String(int32_t id) const;
    // The same string in the first configured language (the fallback of a broken translation).
    std::wstring FallbackString(int32_t id) const;
    std::optional<std::wstring> Render(const std::vector<TextPart>& parts, bool fallback) const;
    ISkinable* Find(int32_t id) const;
    uint32_t WindowOf(int32_t id) const;
    bool Exists(int32_t id) const;
    void SetText(int32_t id, const std::wstring& text);
    void SetLabel(int32_t id, int32_t stringId);
    void SetVisible(int32_t id, bool visible);
    void SetEnabled(int32_t id, bool enabled);
    void SetChecked(int32_t id, bool checked);
    bool ToggleChecked(int32_t id);
    void SetBar(int32_t id, int32_t percent);
    void ClearList(int32_t id);
    void LayOutText(int32_t listId, const std::wstring& text, int32_t lineLength, bool logLines);
    void FillLanguageChoice();
    void FillSpeedLimitChoice();
    void AddSpeedLimitItem(CSkinComboBox& combo, uint64_t bytesPerSecond);
    bool IsOnCurrentPage(const ISkinable* control) const;
    void SetStepNumber(int32_t page, int32_t step);
    int32_t BoxPage() const;
    // Back to the page the box covered; a box with nothing behind it ends the run.
    void ShowSavedPage();

    // Commands.
    void AskToExit(int32_t purpose);
    void OnCloseCommand();
    void OnCancelCommand();
    void OnBoxOk();
    void OnBoxRetry();
    void OnBoxCancel();
    void OnBoxYes();
    void OnBoxNo();
    void OnNextFromFolder();
    void OnNextFromShortcuts();
    void OnBackFromApps();
    void OnNextFromApps();
    void OnAppHelp(int32_t row);
    void OnSingleInstall();
    void OnSingleTermsCheck();
    void OnLanguageButton(int32_t index);
    void OnSpeedLimitChoice();
    void ReadFolderField();
    // The portable choice changed: a folder the player did not choose follows it.
    void OnGuestChanged(bool guest);

    CDialog& dialog_;
    SkinContext& context_;
    CLanguageList& languages_;
    CLauncherLangTable& strings_;
    WizardSettings settings_;
    IWizardActions& actions_;

    int32_t currentPage_ = kPageNone;
    int32_t savedPage_ = kPageNone;
    int32_t stepMode_ = 0;
    int32_t firstPageKind_ = 0;
    int32_t extAppPage_ = 0;
    int32_t extAppPages_ = 0;
    int32_t firstExtAppStep_ = 0;
    int32_t checkStep_ = 0;
    int32_t launchStep_ = 0;
    bool guest_ = false;
    bool desktopShortcut_ = true;
    bool startMenuShortcut_ = false;
    bool programsShortcut_ = true;
    std::vector<WizardApp> apps_;
    std::wstring installFolder_;
    std::wstring chosenFolder_;
    // The folder chooser's loop runs: the wizard's own buttons wait.
    bool choosingFolder_ = false;

    int32_t purpose_ = 0;
    int32_t savedPurpose_ = 0;
    int32_t inputCaptionId_ = 0;
    bool boxShown_ = false;
    std::wstring boxErrorText_;
    std::vector<std::wstring> boxLines_;

    std::map<int32_t, std::vector<TextPart>> localized_;
    // The translated strings found broken so far (language code, string), logged once each.
    std::set<std::pair<std::string, int64_t>> brokenStrings_;
    std::vector<uint64_t> speedLimits_;
};
