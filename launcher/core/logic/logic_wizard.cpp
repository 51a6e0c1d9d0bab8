// The wizard on the desktop: the skinned dialog built from the theme, and what the wizard asks of
// the logic object (install, uninstall, launch, retries, the language, the folder chooser).
#include <filesystem>
#include <iostream>

#include "common/log.h"
#include "launcher/config/language_choice.h"
#include "launcher/config/language_table.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/client/client_command.h"
#include "launcher/core/headless_progress.h"
#include "launcher/core/installer_error.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "plain_controls/dialogs/folder_chooser.h"
#include "platform/files/folders.h"
#include "platform/process/shell.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "skin/skin_factory.h"
#include "window_system/desktop_session.h"
#include "window_system/display.h"
#include "window_system/message.h"

namespace {

// Id of the language-table text shown in the box that offers the portable installation.
constexpr int32_t kStringPortableOnly = 124;

}  // namespace

// Keeps the session in desktop_; when none opens, desktop_ stays empty, so WizardChooseFolder
// later answers std::nullopt instead of opening a chooser.
bool CLogic::OpenDesktop() {
    std::string why;
    desktop_ = plat::OpenDesktopSession(&why);
    if (desktop_)
        return true;
    LogLine("No desktop to show the wizard on (" + why + "): the run goes on without a window");
    return false;
}

// The context is owned by skinContext_ and built before the dialog, which is constructed from it;
// every failure on the way throws InstallerTextError, so the caller gets either a working wizard
// or an exception.
void CLogic::CreateSkinDialog() {
    skinContext_ = std::make_unique<SkinContext>();
    SkinContext& context = *skinContext_;
    context.images.themeFolder = parts_->config.themePrefix;
    // A chosen language "de" gives the prefix "de_"; no chosen language gives an empty prefix.
    context.images.imagePrefix =
        parts_->chosenLanguage.empty() ? std::string() : parts_->chosenLanguage + "_";
    // Find gives a negative index for a code the table lacks; then fontIndex keeps the context's
    // default.
    const int32_t language = parts_->languages.Find(parts_->chosenLanguage);
    if (language >= 0)
        context.fontIndex = parts_->languages.entries[size_t(language)].font;
    // The table is looked up at each call, so a missing table yields an empty string rather than a
    // failure.
    context.languageString = [](int32_t id) {
        CLauncherLangTable* table = GetLanguageTable();
        return table ? table->GetString(id) : std::wstring();
    };
    skinDialog_ = std::make_unique<CDialog>(context, CreateSkinControl);
    CDialog& dialog = *skinDialog_;
    dialog.SetTitle(windowTitle_);
    dialog.SetProductName(parts_->values.fullName);
    if (debugMode_)
        dialog.SetVersionText(L"v" + plat::FromUtf8(LAUNCHER_VERSION));
    dialog.SetIconImage(OwnIconImage());
    // Both hooks capture this: they are valid only while this object lives, and the dialog they
    // belong to is a member of it.
    dialog.SetMessageHook([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return OnDialogMessage(message, wParam, lParam);
    });
    dialog.SetTimerHook([this](uintptr_t timer) { return OnTimer(static_cast<uint32_t>(timer)); });
    dialog.SetStepTextHidden(!parts_->values.pageNumeration);

    const tinyxml2::XMLElement* theme = parts_->config.ThemeRoot();
    std::string why;
    // With no theme, why stays empty, so the log names the missing theme instead. The dialog is
    // dropped before the throw, and dialog_ has not been set yet.
    if (!theme || !dialog.Create(*theme, DialogWindowOptions(), &why)) {
        LogLine("Dialog: " + (theme ? why : std::string("no theme")));
        skinDialog_.reset();
        throw InstallerTextError("Unable to create dialog");
    }
    // dialog_ is the window that other steps post messages to, such as the exit request after a
    // silent download.
    dialog_ = dialog.Window();
    LogRefusalsThroughDialog();

    WizardSettings settings;
    settings.runMode = runMode_;
    settings.singlePage = parts_->values.singlePageMode;
    settings.skipIconsPage = parts_->values.skipIconsPage;
    settings.backNextArrowsInText = parts_->values.backNextArrowsInText;
    settings.pageNumeration = parts_->values.pageNumeration;
    settings.defaultFolderName = fullName_;
    CLauncherLangTable* table = GetLanguageTable();
    // The wizard keeps the table by reference, so creation cannot go on without one.
    if (!table)
        throw InstallerTextError("Unable to create dialog");
    IWizardActions& actions = *this;
    wizard_ =
        std::make_unique<CWizard>(dialog, context, parts_->languages, *table, settings, actions);
    // The dialog reports to the wizard only once it exists; DestroySkinDialog clears this link
    // before the wizard is reset.
    dialog.SetNotify(wizard_.get());
    wizardShown_ = true;
    std::string failure;
    // An empty failure text is replaced so the exception always carries a message.
    if (!wizard_->CheckSkinControls(failure))
        throw InstallerTextError(failure.empty() ? "Check skin controls failed" : failure);
    wizard_->SetGuest(guest_);
    wizard_->StartUp(parts_->values.iconCreateDesktop, parts_->values.iconCreateStartMenu,
                     parts_->values.iconCreatePrograms);
    wizard_->SetSpeedLimitChoice(ReadDownloadSpeedLimit(plat::FromUtf8(parts_->config.regPath)));
}

// Clears the notify target first, so the closing window cannot call into the wizard, and resets
// the wizard before the dialog it refers to. Without a dialog it does nothing, so a second call is
// harmless.
void CLogic::DestroySkinDialog() {
    if (!skinDialog_)
        return;
    skinDialog_->SetNotify(nullptr);
    skinDialog_->Destroy();
    wizard_.reset();
    skinDialog_.reset();
    dialog_ = plat::kNoWindow;
}

void CLogic::ShowStartPages() {
    if (!wizard_)
        return;
    wizard_->SetInstallFolder(installFolder_);
    wizard_->ShowFirstPage(runMode_ == rmSetLongName ? 7 : 2);
    // A run the client started to update behind it stays hidden.
    if (!runByClient_ || runByClientCritical_)
        ShowMainWindow(true);
}

// Routes a box three ways: to the wizard while it is shown and the run is not closing, to the
// headless report, or to the terminal; the last two always end the run.
void CLogic::ShowBox(const std::wstring& text, int32_t purpose, int32_t type, bool errorLook) {
    // Server and table texts stay on the one log line.
    LogLine("MessageBox: " + plat::ToUtf8(ShowControlCharacters(text)));
    // A run that ends at an error box did not do its job, whatever the player clicks; a retry
    // that works clears it again.
    if (wizard_ && !closing_) {
        // Only a fatal purpose or the error look marks the run failed; WizardInstall and
        // WizardRetry clear the mark before trying again.
        if (purpose == wiz::kPurposeFatal || errorLook)
            runFailed_ = true;
        // A box that ends the run is no question: the player reads it and closes it.
        wizard_->ShowMessageBox(text, purpose, type, errorLook);
        return;
    }
    if (headless_) {
        ReportHeadlessFailure(plat::ToUtf8(text));
        Exit();
        return;
    }
    std::cerr << TerminalLine(plat::ToUtf8(windowTitle_) + ": " + plat::ToUtf8(text)) << std::endl;
    Exit();
}

// Offers the portable installation only in the install run mode with a wizard and a pending
// install command for the assistant; true tells the caller the offer box is shown.
bool CLogic::OfferPortableInstall() {
    if (!wizard_ || runMode_ != rmInstall || pendingAssistantCommand_ != eLauncherCmd_Install)
        return false;
    LogLine("The administrator cannot be asked: the portable installation is offered");
    wizard_->ShowMessageBox(LanguageString(kStringPortableOnly), wiz::kPurposePortableOffer,
                            wiz::kBoxTypeYesNo, false);
    return true;
}

// Copies the player's answers from the wizard into the logic: guest, the folder (install mode
// only), the three shortcut switches and the chosen packages.
void CLogic::ApplyWizardChoices() {
    if (!wizard_)
        return;
    guest_ = wizard_->Guest();
    if (runMode_ == rmInstall)
        chosenFolder_ = wizard_->FolderChoice();
    // The portable choice changes the steps that follow (no wait for the assistant).
    wizard_->LayoutStepNumbers(extraShortcutsToUpdate_);
    LauncherConfig& values = parts_->values;
    values.iconCreateDesktop = wizard_->DesktopShortcut();
    values.iconCreateStartMenu = wizard_->StartMenuShortcut();
    values.iconCreatePrograms = wizard_->ProgramsShortcut();
    if (parts_->checker) {
        // The set is rebuilt from every selected app, so an app the player unchecked is dropped
        // from the checker's choice.
        std::set<std::string> chosen;
        for (const WizardApp& app : wizard_->Apps()) {
            if (app.selected)
                chosen.insert(app.package);
        }
        parts_->checker->SetChosenAdditionalPackages(chosen);
    }
}

void CLogic::WizardLog(const std::string& text, bool lineEnd) {
    LogLine(text, lineEnd);
}

void CLogic::WizardExit() {
    Exit();
}

// OnServerInfoReady calls this again when installPressed_ is set, so an early press is completed
// once the check is ready.
void CLogic::WizardInstall() {
    // Another try after a box the player could answer (a folder refused): the run is judged by
    // how this one ends.
    runFailed_ = false;
    ApplyWizardChoices();
    if (!serverInfoReady_) {
        // The check has not reached the point where it waits for the player: it goes on when
        // it does.
        installPressed_ = true;
        LogLine("Install pressed before the check is ready: waiting for it");
        return;
    }
    installPressed_ = false;
    // In the update run mode there is no install step: the wizard shows a later page and the
    // waiting checker is resumed.
    if (runMode_ == rmUpdate) {
        if (wizard_)
            wizard_->ShowFirstPage(4);
        if (parts_->checker)
            parts_->checker->Continue();
        return;
    }
    OnInstall();
}

void CLogic::WizardUninstall() {
    if (wizard_)
        wizard_->ShowUninstallWaitPage();
    StartUninstall();
}

void CLogic::WizardLaunch() {
    PressRestartButton();
}

// Clears the failure mark, then restarts only the step the box named; unknown purposes do nothing.
void CLogic::WizardRetry(int32_t purpose) {
    runFailed_ = false;
    switch (purpose) {
        case wiz::kPurposeLicense:
        case wiz::kPurposeManifest:
        case wiz::kPurposeFiles:
            // Download retries need the network; without it the press is ignored.
            if (!needsServer_ || !networkInitialized_)
                return;
            // Resets the tries, so a retry still works after an unreadable manifest set them to
            // kAttemptsRunOut.
            attempts_ = 1;
            if (purpose == wiz::kPurposeLicense)
                RetryLicenseDownload();
            else if (purpose == wiz::kPurposeManifest)
                RetryManifestDownload();
            else
                RetryFileDownload();
            return;
        case wiz::kPurposeAssistant:
            StartAssistant(pendingAssistantCommand_);
            return;
        default:
            return;
    }
}

void CLogic::WizardCancelAssistant() {
    CancelAssistant();
}

void CLogic::WizardContinueAfterRuntimeUpdate() {
    ContinueAfterKB();
}

void CLogic::WizardStartWork() {
    StartWork();
}

bool CLogic::WizardRuntimePresent() const {
    return runtimePresent_;
}

// A refused address changes nothing; an accepted one is sent to the downloader only when a
// selected URL results and a downloader exists.
bool CLogic::WizardSetCustomServer(const std::string& address) {
    CUrlSelector& urls = parts_->urls;
    if (!urls.SetCustomURL(address))
        return false;
    if (!urls.GetSelectedURL().empty() && parts_->downloader)
        parts_->downloader->SetServerUrl(urls.GetSelectedURL());
    return true;
}

void CLogic::WizardDropCustomServer() {
    parts_->urls.DropCustomURL();
}

// Picks a server only when none is selected yet; false means that selection failed.
bool CLogic::WizardSelectServer() {
    CUrlSelector& urls = parts_->urls;
    if (urls.GetSelectedURL().empty() && !urls.SelectServerURL())
        return false;
    if (!urls.GetSelectedURL().empty() && parts_->downloader)
        parts_->downloader->SetServerUrl(urls.GetSelectedURL());
    return true;
}

std::string CLogic::WizardServerUrl() const {
    return parts_->urls.GetSelectedURL();
}

// Control characters in the URL are made visible so the log keeps one line.
void CLogic::WizardOpenUrl(const std::string& url) {
    if (!plat::ShellOpen(url))
        LogLine("Open " + plat::ToUtf8(ShowControlCharacters(plat::FromUtf8(url))) + " .. fail");
}

// During initialization the downloader still learns the language, but nothing is stored and the
// terms are not requested again.
void CLogic::WizardLanguageChanged(const std::string& code, bool fromInitialization) {
    parts_->chosenLanguage = code;
    if (parts_->downloader)
        parts_->downloader->SetLanguage(code);
    if (fromInitialization)
        return;
    if (!SaveLanguage(plat::FromUtf8(parts_->config.regPath), runMode_, code))
        LogLine("The language choice could not be stored");
    // The terms come in the player's language.
    if (termsShown_ && !parts_->values.singlePageMode && parts_->downloader &&
        !parts_->downloader->DownloadLicense(parts_->values.urlLicense))
        LogLine("License request could not be sent");
}

// Without a desktop session there is no chooser; while it is open, the session's events keep being
// pumped through the callback.
std::optional<std::string> CLogic::WizardChooseFolder(const std::string& start,
                                                      const std::wstring& title) {
    if (!desktop_)
        return std::nullopt;
    plat::FolderChooserRequest request;
    request.title = title;
    request.prompt = LanguageString(91);
    request.start = start;
    return plat::RunFolderChooser(request, [this](uint32_t milliseconds, int* exitCode) {
        return desktop_->Pump(milliseconds, exitCode);
    });
}

// Clamps to 32 bits: 5000000000 bytes per second becomes 4294967295. The downloader gets the limit
// even when storing it under the current user fails.
void CLogic::WizardSpeedLimitChanged(uint64_t bytesPerSecond) {
    const uint32_t limit = bytesPerSecond > UINT32_MAX ? UINT32_MAX : uint32_t(bytesPerSecond);
    if (parts_->downloader)
        parts_->downloader->SetSpeedLimit(limit);
    const std::wstring key = plat::FromUtf8(parts_->config.regPath);
    if (!plat::RegCreateKey(plat::RegRoot::CurrentUser, key) ||
        !plat::RegSetDword(plat::RegRoot::CurrentUser, key, kDownloadSpeedLimitValue, limit))
        LogLine("The download speed limit could not be stored");
    LogLine("Download speed limit: " + std::to_string(limit) + " bytes per second");
}
