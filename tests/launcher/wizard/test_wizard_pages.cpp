// The wizard on the shipped themes (offscreen): the pages a run goes through and back, the step
// numbers, the exit questions, the buttons of every box and what they do, the labels in each
// language, a translation whose formats do not fit its numbers, and the single page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/network_error_text.h"
#include "launcher/wizard/wizard.h"
#include "platform/text/text.h"
#include "tests/launcher/wizard/wizard_fixture.h"
#include "window_system/message.h"
#include "window_system/window_tree.h"

using namespace wiz;
using testenv::WizardOnTheme;
using testenv::WizardSetup;

namespace {

std::vector<WizardApp> Apps(int count) {
    std::vector<WizardApp> apps;
    for (int i = 0; i < count; ++i)
        apps.push_back({L"Application " + std::to_wstring(i + 1), L"Help " + std::to_wstring(i + 1),
                        "app" + std::to_string(i) + ".zip", i % 2 == 0});
    return apps;
}

TEST(WizardPages, InstallGoesForwardAndBackThroughEveryPage) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.SetApps(Apps(4));
    wizard.LayoutStepNumbers(false);
    wizard.ShowTermsPage(L"Terms of use.\nPlay nicely.");
    EXPECT_EQ(wizard.CurrentPage(), kPageTerms);
    EXPECT_EQ(w.Rows(kTermsList), (std::vector<std::wstring>{L"Terms of use.", L"Play nicely."}));

    w.Click(kAgree);
    EXPECT_EQ(wizard.CurrentPage(), kPageFolder);
    EXPECT_EQ(wizard.ControlText(kFolder), L"/opt/Demo Quest");
    w.Click(kNext);
    EXPECT_EQ(wizard.CurrentPage(), kPageShortcuts);
    // The check boxes show the configured shortcut choices.
    EXPECT_TRUE(wizard.IsChecked(kDesktopCheck));
    EXPECT_FALSE(wizard.IsChecked(kStartMenuCheck));
    w.Click(kStartMenuCheck);
    EXPECT_TRUE(wizard.StartMenuShortcut());

    w.Click(kNextIcons);
    EXPECT_EQ(wizard.CurrentPage(), kPageApps);
    EXPECT_EQ(wizard.ControlText(kAppCheck1 + 2), L"Application 3");
    EXPECT_TRUE(wizard.IsControlShown(kAppCheck1 + 2));
    w.Click(kAppCheck1);  // the first application is not wanted after all
    w.Click(kNextApps);
    // The second page holds the fourth application alone.
    EXPECT_EQ(wizard.ControlText(kAppCheck1), L"Application 4");
    EXPECT_TRUE(wizard.IsControlShown(kAppCheck1));
    EXPECT_FALSE(wizard.IsControlShown(kAppCheck1 + 1));
    EXPECT_FALSE(wizard.IsControlShown(kAppHelp1 + 1));

    // Back through every page to the terms.
    w.Click(kBackApps);
    EXPECT_EQ(wizard.ControlText(kAppCheck1), L"Application 1");
    EXPECT_FALSE(wizard.IsChecked(kAppCheck1));
    w.Click(kBackApps);
    EXPECT_EQ(wizard.CurrentPage(), kPageShortcuts);
    w.Click(kBackIcons);
    EXPECT_EQ(wizard.CurrentPage(), kPageFolder);
    w.Click(kBack);
    EXPECT_EQ(wizard.CurrentPage(), kPageTerms);
    EXPECT_TRUE(w.Actions().calls.empty());

    // And forward to the install, which gets the choices made on the way.
    for (int32_t id : {kAgree, kNext, kNextIcons, kNextApps, kNextApps})
        w.Click(id);
    EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Install"});
    EXPECT_FALSE(wizard.Apps()[0].selected);
    EXPECT_TRUE(wizard.Apps()[2].selected);
}

TEST(WizardPages, WithoutTheShortcutsPageNextGoesStraightToTheInstall) {
    WizardOnTheme w(WizardSetup{.skipIconsPage = true});
    ASSERT_TRUE(w.Ready());
    w.Wizard().ShowTermsPage(L"Terms");
    w.Click(kAgree);
    w.Click(kNext);
    EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Install"});
}

TEST(WizardPages, PortableChoiceMovesTheProposedFolderUntilThePlayerPicksOne) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.ShowTermsPage(L"Terms");
    w.Click(kAgree);
    w.Click(kGuestCheck);
    EXPECT_TRUE(wizard.Guest());
    EXPECT_EQ(wizard.ControlText(kFolder), L"/home/player/.local/share/Demo Quest");
    w.Click(kGuestCheck);
    EXPECT_EQ(wizard.FolderChoice(), L"/opt/Demo Quest");

    // A folder from the chooser gets the game's folder name and then stays put.
    w.Actions().folderToChoose = "/srv/games/";
    w.Click(kChangeFolder);
    EXPECT_TRUE(w.Actions().Called("Choose from /opt/Demo Quest"));
    EXPECT_EQ(wizard.ControlText(kFolder), L"/srv/games/Demo Quest");
    w.Click(kGuestCheck);
    EXPECT_EQ(wizard.FolderChoice(), L"/srv/games/Demo Quest");
}

struct StepCase {
    const char* name;
    RunMode mode;
    bool skipIcons;
    int apps;
    bool guest;
    // The label on the finish page (install) or the download page (update), the first page of
    // kind 4, and the second applications page ("" when there is none).
    std::wstring last;
    std::wstring check;
    std::wstring secondApps;
};

TEST(WizardPages, StepNumbersFollowTheRun) {
    const StepCase cases[] = {
        {"every page, four applications", rmInstall, false, 4, false, L"STEP 9/9", L"STEP 7/9",
         L"STEP 5/9"},
        {"no shortcuts page, portable", rmInstall, true, 0, true, L"STEP 5/5", L"STEP 3/5", L""},
        {"update with seven applications", rmUpdate, false, 7, false, L"STEP 5/6", L"STEP 4/6",
         L"STEP 2/6"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        WizardOnTheme w(WizardSetup{.runMode = c.mode, .skipIconsPage = c.skipIcons});
        ASSERT_TRUE(w.Ready());
        CWizard& wizard = w.Wizard();
        wizard.SetApps(Apps(c.apps));
        wizard.SetGuest(c.guest);
        wizard.LayoutStepNumbers(false);
        wizard.ShowPage(c.mode == rmInstall ? kPageFinish : kPageDownload);
        EXPECT_EQ(w.StepLabel(), c.last);
        wizard.ShowFirstPage(4);
        EXPECT_EQ(w.StepLabel(), c.check);
        if (c.apps > 3) {
            wizard.ShowExtAppsPage(1);
            EXPECT_EQ(w.StepLabel(), c.secondApps);
        }
    }
}

struct ExitCase {
    const char* name;
    int32_t page;  // shown before the button
    int32_t kind;  // first page shown before it, 0 for none
    bool guest;
    int32_t button;   // close or a cancel button
    int32_t purpose;  // of the question, -1 when the launcher ends at once
};

TEST(WizardPages, CloseAndCancelAskOnlyWhereWorkWouldBeLost) {
    const ExitCase cases[] = {
        {"destination, close", kPageFolder, 0, false, kClose, kPurposeDefault},
        {"download, cancel", kPageDownload, 0, false, kCancelDownload, kPurposeDefault},
        {"applications, close", kPageApps, 0, false, kClose, -1},
        {"applications, cancel", kPageApps, 0, false, kCancelApps, kPurposeDefault},
        {"assistant works", kPageWait, 0, false, kClose, kPurposeAssistantWorks},
        {"portable wait", kPageWait, 0, true, kCancelWait, kPurposeDefault},
        {"checking", kPageFirst, 4, false, kClose, kPurposeDefault},
        {"starting up", kPageFirst, 2, false, kClose, -1},
        {"first page cancel", kPageFirst, 4, false, kCancelFirst, -1},
        {"terms", kPageTerms, 0, false, kClose, -1},
        {"waiting for the client's data", kPageFinish, 6, false, kClose, kPurposeDefault},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        WizardOnTheme w;
        ASSERT_TRUE(w.Ready());
        CWizard& wizard = w.Wizard();
        wizard.SetGuest(c.guest);
        if (c.kind != 0)
            wizard.ShowFirstPage(c.kind);
        wizard.ShowPage(c.page);
        w.Click(c.button);
        if (c.purpose < 0) {
            EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Exit"});
            continue;
        }
        EXPECT_TRUE(w.Actions().calls.empty());
        EXPECT_EQ(wizard.CurrentPage(), kPageMessage);
        EXPECT_EQ(wizard.Purpose(), c.purpose);
        EXPECT_TRUE(wizard.IsControlShown(kBoxYes));
        EXPECT_TRUE(wizard.IsControlShown(kBoxNo));
        EXPECT_FALSE(wizard.IsControlShown(kBoxOk));
        // No: back where the player was. Yes: the end (the assistant is stopped first).
        w.Click(kBoxNo);
        EXPECT_EQ(wizard.CurrentPage(), c.page);
        w.Click(c.button);
        w.Click(kBoxYes);
        const std::vector<std::string> ended =
            c.purpose == kPurposeAssistantWorks
                ? std::vector<std::string>{"CancelAssistant", "Exit"}
                : std::vector<std::string>{"Exit"};
        EXPECT_EQ(w.Actions().calls, ended);
    }
}

struct BoxCase {
    const char* name;
    int32_t type;
    bool errorLook;
    int32_t extra;
    std::vector<int32_t> shown;
    std::vector<int32_t> hidden;
};

TEST(WizardBoxes, EachTypeShowsItsButtonsAndLook) {
    const BoxCase cases[] = {
        {"OK",
         kBoxTypeOk,
         false,
         kBoxExtraNone,
         {kBoxOk, kMessageList},
         {kBoxYes, kBoxNo, kBoxRetry, kBoxCancel, kMessageErrorList, kBoxEdit, kBoxLink}},
        {"Yes/No",
         kBoxTypeYesNo,
         false,
         kBoxExtraNone,
         {kBoxYes, kBoxNo},
         {kBoxOk, kBoxRetry, kBoxCancel}},
        {"Retry/Cancel, error look",
         kBoxTypeRetryCancel,
         true,
         kBoxExtraNone,
         {kBoxRetry, kBoxCancel, kMessageErrorList, kMessageErrorSprite},
         {kBoxOk, kBoxYes, kBoxNo, kMessageList}},
        {"input line",
         kBoxTypeOk,
         false,
         kBoxExtraInput,
         {kBoxOk, kBoxEdit, kBoxEditCaption},
         {kBoxLink}},
        {"link", kBoxTypeOk, false, kBoxExtraLink, {kBoxOk, kBoxLink}, {kBoxEdit}},
    };
    for (const char* theme : {"theme_plumo", "theme_sola"}) {
        WizardOnTheme w(WizardSetup{.theme = theme});
        ASSERT_TRUE(w.Ready());
        for (const BoxCase& c : cases) {
            SCOPED_TRACE(std::string(theme) + ": " + c.name);
            w.Wizard().ShowMessageBox(L"A message", kPurposeDefault, c.type, c.errorLook, c.extra);
            for (int32_t id : c.shown)
                EXPECT_TRUE(w.Wizard().IsControlShown(id)) << id;
            for (int32_t id : c.hidden)
                EXPECT_FALSE(w.Wizard().IsControlShown(id)) << id;
            EXPECT_EQ(w.Rows(c.errorLook ? kMessageErrorList : kMessageList),
                      std::vector<std::wstring>{L"A message"});
        }
    }
}

struct BoxAnswer {
    const char* name;
    int32_t purpose;
    int32_t type;
    int32_t button;
    std::vector<std::string> calls;
    int32_t pageAfter;  // -1: not checked
};

TEST(WizardBoxes, ButtonsDoWhatTheBoxIsFor) {
    const BoxAnswer cases[] = {
        {"retry the manifest",
         kPurposeManifest,
         kBoxTypeRetryCancel,
         kBoxRetry,
         {"Retry 6"},
         kPageDownload},
        {"retry the files",
         kPurposeFiles,
         kBoxTypeRetryCancel,
         kBoxRetry,
         {"Retry 7"},
         kPageDownload},
        {"retry the assistant", kPurposeAssistant, kBoxTypeRetryCancel, kBoxRetry, {"Retry 9"}, -1},
        {"cancel after a failure",
         kPurposeManifest,
         kBoxTypeRetryCancel,
         kBoxCancel,
         {"DropCustomServer", "Exit"},
         -1},
        {"fatal error", kPurposeFatal, kBoxTypeOk, kBoxOk, {"Exit"}, -1},
        {"unusable folder", kPurposeFolder, kBoxTypeOk, kBoxOk, {}, kPageFolder},
        {"help", kPurposeDefault, kBoxTypeOk, kBoxOk, {}, kPageDownload},
        {"portable offer taken", kPurposePortableOffer, kBoxTypeYesNo, kBoxYes, {"Install"}, -1},
        {"portable offer refused", kPurposePortableOffer, kBoxTypeYesNo, kBoxNo, {}, kPageFolder},
    };
    for (const BoxAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        WizardOnTheme w;
        ASSERT_TRUE(w.Ready());
        w.Wizard().ShowPage(kPageDownload);
        w.Wizard().ShowMessageBox(L"Why", c.purpose, c.type, false);
        w.Click(c.button);
        EXPECT_EQ(w.Actions().calls, c.calls);
        if (c.pageAfter >= 0) {
            EXPECT_EQ(w.Wizard().CurrentPage(), c.pageAfter);
        }
        if (c.purpose == kPurposePortableOffer && c.button == kBoxYes) {
            EXPECT_TRUE(w.Wizard().Guest());
        }
    }
}

TEST(WizardBoxes, ServerAddressInputRetriesWithTheAddressOrShowsTheErrorAgain) {
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        WizardOnTheme w;
        ASSERT_TRUE(w.Ready());
        w.Actions().customServerAccepted = accepted;
        w.Wizard().ShowPage(kPageDownload);
        w.Wizard().ShowServerInputBox(L"No server", 113, kPurposeManifest);
        EXPECT_TRUE(w.Wizard().IsControlShown(kBoxEdit));
        EXPECT_EQ(w.Wizard().ControlText(kBoxEditCaption), w.TableString(0, 113));
        const std::wstring typed = L"http://mirror.example/";
        plat::SendMessage(plat::GetDlgItem(w.Dialog().Window(), kBoxEdit), plat::WM_SETTEXT, 0,
                          reinterpret_cast<intptr_t>(typed.c_str()));
        w.Click(kBoxOk);
        EXPECT_TRUE(w.Actions().Called("SetCustomServer http://mirror.example/"));
        EXPECT_EQ(w.Actions().Called("Retry 6"), accepted);
        if (!accepted) {
            // The failure box again, with its buttons.
            EXPECT_EQ(w.Wizard().Purpose(), kPurposeManifest);
            EXPECT_TRUE(w.Wizard().IsControlShown(kBoxRetry));
        }
    }
}

TEST(WizardBoxes, MaintenancePageShowsTheServersWordsWithAndWithoutATime) {
    const std::string page =
        "<html><body><div id=\"en\"><p class=\"title\">Maintenance</p>"
        "<p class=\"line1\">We are updating the servers.</p>"
        "<p class=\"line2\">Back at <span class=\"time\">x</span>.</p></div>"
        "<div id=\"time\"><i class=\"year\">2031</i><i class=\"month\">5</i><i class=\"day\">17</i>"
        "<i class=\"hour\">14</i><i class=\"minute\">30</i></div></body></html>";
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    const NetworkErrorStrings strings = {
        w.TableString(0, 26),  w.TableString(0, 27), w.TableString(0, 28), w.TableString(0, 29),
        w.TableString(0, 116), w.TableString(0, 31), w.TableString(0, 32), w.TableString(0, 33)};
    const auto format = [](int64_t, std::string& out) {
        out = "17 May 2031 14:30";
        return true;
    };
    auto shownLines = [&](const std::string& body) {
        FailedRequest failed;
        failed.status = 503;
        failed.body = body;
        w.Wizard().ShowMessageBox(ComposeNetworkErrorText(strings, failed, "en", format, 0),
                                  kPurposeManifest, kBoxTypeRetryCancel, true);
        std::wstring all;
        for (const std::wstring& row : w.Rows(kMessageErrorList))
            all += row + L"\n";
        return all;
    };
    const std::wstring withTime = shownLines(page);
    EXPECT_NE(withTime.find(L"We are updating the servers."), std::wstring::npos) << withTime;
    EXPECT_NE(withTime.find(L"14:30"), std::wstring::npos) << withTime;
    // A server that says nothing readable: the launcher's own words, and that work is going on.
    const std::wstring without = shownLines("");
    EXPECT_NE(without.find(w.TableString(0, 33)), std::wstring::npos) << without;
}

TEST(WizardLanguage, AChangeRelabelsEveryControlAndIsStored) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.ShowPage(kPageDownload);
    wizard.SetDownloadProgress(2048, 4096);
    const std::wstring english = wizard.ControlText(kDownloadInfo);
    EXPECT_EQ(english, L"Downloading: 2.0 KB of 4.0 KB completed...");
    EXPECT_EQ(wizard.ControlText(kAgree), w.TableString(0, 43));

    w.ChooseLanguage(1);
    EXPECT_TRUE(w.Actions().Called("Language de"));
    EXPECT_EQ(w.Context().images.imagePrefix, "de_");
    for (const auto& [id, string] : std::vector<std::pair<int32_t, int32_t>>{
             {kAgree, 43}, {kDisagree, 42}, {kNext, 45}, {kHeadlineFolder, 74}, {kBoxYes, 55}})
        EXPECT_EQ(wizard.ControlText(id), w.TableString(1, string)) << id;
    // A registered text follows with its numbers.
    const std::wstring german = wizard.ControlText(kDownloadInfo);
    EXPECT_NE(german, english);
    EXPECT_NE(german.find(L"2.0"), std::wstring::npos) << german;
    EXPECT_EQ(w.StepLabel().find(L"STEP"), std::wstring::npos);
}

TEST(WizardLanguage, ATranslationWhoseFormatsDoNotFitFallsBackToTheFirstLanguage) {
    const std::pair<int32_t, std::string> broken[] = {
        {4, "%s von %s"},        // texts where numbers go
        {4, "%.1f KB %n"},       // a conversion that writes
        {17, "%d%s %s fertig"},  // one argument too many
    };
    for (const auto& [id, text] : broken) {
        SCOPED_TRACE(text);
        WizardOnTheme w(WizardSetup{.germanOverrides = {{id, text}}});
        ASSERT_TRUE(w.Ready());
        w.ChooseLanguage(1);
        w.Wizard().ShowPage(kPageWait);
        w.Wizard().SetDownloadProgress(2048, 4096);
        w.Wizard().SetWaitProgress(40);
        const std::wstring shown = w.Wizard().ControlText(id == 4 ? kDownloadInfo : kWaitInfo);
        EXPECT_EQ(shown,
                  id == 4 ? L"Downloading: 2.0 KB of 4.0 KB completed..." : L"40% completed...");
        EXPECT_TRUE(w.Actions().Logged("does not match its arguments"));
    }
}

TEST(WizardProgress, DownloadTextsHoldLargeAndUnknownTotals) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.ShowDownloadPage();
    // Beyond 4 GiB the numbers stay right.
    wizard.SetDownloadProgress(uint64_t(6) << 30, int64_t(8) << 30);
    EXPECT_EQ(wizard.ControlText(kDownloadInfo),
              L"Downloading: 6291456.0 KB of 8388608.0 KB completed...");
    wizard.SetDownloadProgress(512000, 0);
    EXPECT_EQ(wizard.ControlText(kDownloadInfo), L"Downloading: 500.0 KB completed...");
    wizard.SetSpeedLine(uint64_t(3) << 19, 125);
    EXPECT_EQ(wizard.ControlText(kDownloadSpeedInfo), L"Speed: 1.5 MB/s, time left: 2:05");
    wizard.SetSpeedLine(0, std::nullopt);
    EXPECT_EQ(wizard.ControlText(kDownloadSpeedInfo), L"");
}

TEST(WizardSinglePage, TermsCheckBoxGatesTheInstallAndDetailsUnfoldTheSettings) {
    WizardOnTheme w(WizardSetup{.theme = "theme_sola"});
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.ShowSinglePage();
    EXPECT_EQ(wizard.CurrentPage(), kSinglePageInstaller);
    EXPECT_FALSE(wizard.IsEnabled(kSingleInstall));
    EXPECT_EQ(wizard.ControlText(kSingleStatus), w.TableString(0, 65));
    w.Click(kSingleTermsCheck);
    EXPECT_TRUE(wizard.IsEnabled(kSingleInstall));
    EXPECT_EQ(wizard.ControlText(kSingleStatus), w.TableString(0, 66));

    EXPECT_FALSE(wizard.IsControlShown(kSingleDesktopCheck));
    w.Click(kSingleDetailsCheck);
    EXPECT_TRUE(wizard.IsControlShown(kSingleDesktopCheck));
    EXPECT_EQ(wizard.StepMode(), 3);
    w.Click(kSingleDesktopCheck);
    EXPECT_FALSE(wizard.DesktopShortcut());

    w.Click(kSingleInstall);
    EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Install"});
    EXPECT_FALSE(wizard.IsEnabled(kSingleBrowse));
    EXPECT_EQ(wizard.StepMode(), 0);
}

TEST(WizardSinglePage, TermsOpenInTheBrowserOnlyFromAWebAddress) {
    const struct {
        std::string server;
        std::string opened;  // "" when nothing may open
    } cases[] = {
        {"http://127.0.0.1:8080", "Open http://127.0.0.1:8080/terms?LANG=en"},
        {"HTTPS://games.example", "Open HTTPS://games.example/terms?LANG=en"},
        {"file:///etc/passwd#", ""},
        {"javascript:alert(1)//", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        WizardOnTheme w(WizardSetup{.theme = "theme_sola"});
        ASSERT_TRUE(w.Ready());
        w.Actions().serverUrl = c.server;
        w.Click(kSingleTermsButton);
        if (c.opened.empty()) {
            EXPECT_TRUE(w.Actions().calls.empty());
            EXPECT_TRUE(w.Actions().Logged("is not an http or https address"));
        } else {
            EXPECT_EQ(w.Actions().calls, std::vector<std::string>{c.opened});
        }
    }
}

TEST(WizardUninstall, QuestionThenWorkThenTheResultWithItsHeadline) {
    for (const char* theme : {"theme_plumo", "theme_sola"}) {
        SCOPED_TRACE(theme);
        WizardOnTheme w(WizardSetup{.theme = theme, .runMode = rmUninstaller});
        ASSERT_TRUE(w.Ready());
        CWizard& wizard = w.Wizard();
        const bool single = std::string(theme) == "theme_sola";
        wizard.ShowUninstallQuestion();
        EXPECT_EQ(wizard.CurrentPage(), single ? kSinglePageUninstall : kPageUninstall);
        EXPECT_EQ(wizard.ControlText(kUninstallPathText), L"/opt/Demo Quest");
        w.Click(kUninstall);
        EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Uninstall"});
        wizard.ShowResult(1, false);
        EXPECT_EQ(wizard.CurrentPage(), single ? kSinglePageResult : kPageResult);
        EXPECT_EQ(w.Rows(kResultList), std::vector<std::wstring>{w.TableString(0, 101)});
        if (single)
            continue;  // its result page has no headline
        EXPECT_EQ(wizard.ControlText(kHeadlineResult), w.TableString(0, 78));
        // An installation that failed is not called an uninstall.
        wizard.ShowResult(2, true);
        EXPECT_EQ(wizard.ControlText(kHeadlineResult), w.TableString(0, 125));
    }
}

}  // namespace
