#pragma once
// A shipped theme and the shipped string tables on the offscreen backend, with the wizard driving
// the dialog and a recorder standing in for the logic object's work.
#include <tinyxml2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "launcher/wizard/wizard.h"
#include "skin/archive_helper.h"
#include "skin/skin_context.h"
#include "skin/skin_dialog.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace testenv {

// What the wizard asked of the logic object, in order ("Install", "Retry 6", ...).
class RecordedActions final : public IWizardActions {
public:
    std::vector<std::string> calls;
    std::vector<std::string> log;
    std::optional<std::string> folderToChoose;
    // Runs while the chooser is open, as the player's clicks on the wizard behind it would.
    std::function<void()> whileChoosing;
    std::string serverUrl = "http://127.0.0.1:8080";
    bool customServerAccepted = false;
    bool serverLeft = true;

    bool Called(const std::string& call) const;
    bool Logged(const std::string& part) const;

    void WizardLog(const std::string& text, bool) override { log.push_back(text); }
    void WizardExit() override { calls.push_back("Exit"); }
    void WizardInstall() override { calls.push_back("Install"); }
    void WizardUninstall() override { calls.push_back("Uninstall"); }
    void WizardLaunch() override { calls.push_back("Launch"); }
    void WizardRetry(int32_t purpose) override {
        calls.push_back("Retry " + std::to_string(purpose));
    }
    void WizardCancelAssistant() override { calls.push_back("CancelAssistant"); }
    void WizardContinueAfterRuntimeUpdate() override { calls.push_back("ContinueAfterKB"); }
    void WizardStartWork() override { calls.push_back("StartWork"); }
    bool WizardRuntimePresent() const override { return true; }
    bool WizardSetCustomServer(const std::string& address) override {
        calls.push_back("SetCustomServer " + address);
        return customServerAccepted;
    }
    void WizardDropCustomServer() override { calls.push_back("DropCustomServer"); }
    bool WizardSelectServer() override { return serverLeft; }
    std::string WizardServerUrl() const override { return serverUrl; }
    void WizardOpenUrl(const std::string& url) override { calls.push_back("Open " + url); }
    void WizardLanguageChanged(const std::string& code, bool fromInitialization) override {
        if (!fromInitialization)
            calls.push_back("Language " + code);
    }
    std::optional<std::string> WizardChooseFolder(const std::string& start,
                                                  const std::wstring&) override {
        calls.push_back("Choose from " + start);
        if (whileChoosing)
            whileChoosing();
        return folderToChoose;
    }
    void WizardSpeedLimitChanged(uint64_t bytesPerSecond) override {
        calls.push_back("SpeedLimit " + std::to_string(bytesPerSecond));
    }
    std::wstring WizardDefaultFolder(bool guest) override {
        return guest ? L"/home/player/.local/share/Demo Quest" : L"/opt/Demo Quest";
    }
};

struct WizardSetup {
    std::string theme = "theme_plumo";
    RunMode runMode = rmInstall;
    bool skipIconsPage = false;
    bool backNextArrowsInText = true;
    // Replaces string `id` of the second table (German) before it is loaded.
    std::vector<std::pair<int32_t, std::string>> germanOverrides = {};
};

class WizardOnTheme {
public:
    explicit WizardOnTheme(const WizardSetup& setup = {});
    ~WizardOnTheme();

    bool Ready() const { return wizard_ != nullptr; }
    CWizard& Wizard() { return *wizard_; }
    CDialog& Dialog() { return *dialog_; }
    RecordedActions& Actions() { return actions_; }
    SkinContext& Context() { return context_; }
    CLanguageList& Languages() { return languages_; }
    // Presses a control as the dialog would report its click.
    void Click(int32_t id) { wizard_->OnBtnClicked(id); }
    // Chooses item `index` of the language combo box as the player would.
    void ChooseLanguage(int32_t index);
    // The rows of a list box control.
    std::vector<std::wstring> Rows(int32_t id);
    // The step label's text.
    std::wstring StepLabel();
    // String `id` of configured language `language` (0 English, 1 German).
    std::wstring TableString(int32_t language, int32_t id) const;

private:
    plat::COffscreenBackend backend_;
    CArchiveHelperRar archive_;
    SkinContext context_;
    tinyxml2::XMLDocument theme_;
    CLanguageList languages_;
    CLauncherLangTable strings_;
    RecordedActions actions_;
    std::unique_ptr<CDialog> dialog_;
    std::unique_ptr<CWizard> wizard_;
};

}  // namespace testenv
