// The wizard used the wrong way round: boxes over boxes, buttons pressed while the folder chooser
// is open, the portable offer taken with the proposed folder, terms arriving after the player
// went on, and texts from servers and string tables that would write lines into the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/wizard/wizard.h"
#include "skin/skin_combo_box.h"
#include "skin/skin_dialog.h"
#include "tests/launcher/wizard/wizard_fixture.h"
#include "window_system/message.h"

using namespace wiz;
using testenv::WizardOnTheme;
using testenv::WizardSetup;

namespace {

struct StackedBox {
    const char* name;
    int32_t button;  // the answer to the second box
    std::vector<std::string> calls;
};

TEST(WizardMisuse, ABoxOverABoxLeadsBackToThePageUnderBoth) {
    // The player asked to leave during the download; a failed file part shows its box over the
    // question. Answering it goes back to the download, never to the box page, where Retry would
    // send a second request while the first runs.
    const StackedBox cases[] = {
        {"retry", kBoxRetry, {"Retry 7"}},
        {"help over a question", kBoxOk, {}},
    };
    for (const char* theme : {"theme_plumo", "theme_sola"}) {
        for (const StackedBox& c : cases) {
            SCOPED_TRACE(std::string(theme) + ": " + c.name);
            WizardOnTheme w(WizardSetup{.theme = theme});
            ASSERT_TRUE(w.Ready());
            CWizard& wizard = w.Wizard();
            wizard.ShowDownloadPage();
            const int32_t under = wizard.CurrentPage();
            wizard.ShowMessageBoxId(3, kPurposeDefault, kBoxTypeYesNo, false);
            if (c.button == kBoxRetry)
                wizard.ShowMessageBox(L"The file failed", kPurposeFiles, kBoxTypeRetryCancel, true);
            else
                wizard.ShowMessageBox(L"Help", kPurposeDefault, kBoxTypeOk, false);
            w.Click(c.button);
            EXPECT_EQ(w.Actions().calls, c.calls);
            EXPECT_EQ(wizard.CurrentPage(), under);
            // Nothing of the box is left to press a second time.
            EXPECT_FALSE(wizard.IsControlShown(c.button));
        }
    }
}

TEST(WizardMisuse, RetryingTheAssistantLeavesTheBoxSoThatItCannotBePressedTwice) {
    for (const char* theme : {"theme_plumo", "theme_sola"}) {
        SCOPED_TRACE(theme);
        WizardOnTheme w(WizardSetup{.theme = theme});
        ASSERT_TRUE(w.Ready());
        CWizard& wizard = w.Wizard();
        wizard.ShowWaitPage(80);
        const int32_t waiting = wizard.CurrentPage();
        wizard.ShowMessageBox(L"The assistant did not start", kPurposeAssistant,
                              kBoxTypeRetryCancel, false);
        w.Click(kBoxRetry);
        EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Retry 9"});
        EXPECT_EQ(wizard.CurrentPage(), waiting);
        EXPECT_FALSE(wizard.IsControlShown(kBoxRetry));
    }
}

TEST(WizardMisuse, ABoxArrivingOverOneThatEndsTheRunLeavesItInPlace) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.ShowDownloadPage();
    wizard.ShowMessageBox(L"No room left on the disk", kPurposeFatal, kBoxTypeOk, true);
    // A retry timer of the download fires behind it.
    wizard.ShowMessageBox(L"The file failed", kPurposeFiles, kBoxTypeRetryCancel, true);
    EXPECT_EQ(wizard.Purpose(), kPurposeFatal);
    EXPECT_TRUE(wizard.IsControlShown(kBoxOk));
    EXPECT_FALSE(wizard.IsControlShown(kBoxRetry));
    EXPECT_EQ(w.Rows(kMessageErrorList), std::vector<std::wstring>{L"No room left on the disk"});
    w.Click(kBoxOk);
    EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Exit"});
}

TEST(WizardMisuse, ButtonsWaitWhileTheFolderChooserIsOpen) {
    for (const char* theme : {"theme_plumo", "theme_sola"}) {
        SCOPED_TRACE(theme);
        WizardOnTheme w(WizardSetup{.theme = theme});
        ASSERT_TRUE(w.Ready());
        CWizard& wizard = w.Wizard();
        const bool single = std::string(theme) == "theme_sola";
        if (single) {
            wizard.ShowSinglePage();
            w.Click(kSingleTermsCheck);
        } else {
            wizard.ShowTermsPage(L"Terms");
            w.Click(kAgree);
        }
        const int32_t change = single ? kSingleBrowse : kChangeFolder;
        const int32_t go = single ? kSingleInstall : kNext;
        w.Actions().folderToChoose = "/srv/games";
        bool clicked = false;
        w.Actions().whileChoosing = [&] {
            if (clicked)
                return;
            clicked = true;
            w.Click(change);  // a second chooser
            w.Click(go);      // the install, with the folder about to change
            if (!single)
                w.Click(kNextIcons);
        };
        w.Click(change);
        EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Choose from /opt/Demo Quest"});
        EXPECT_EQ(wizard.FolderChoice(), L"/srv/games/Demo Quest");
        // Once it is closed the buttons work again, with the folder chosen.
        w.Click(go);
        if (!single)
            w.Click(kNextIcons);
        EXPECT_TRUE(w.Actions().Called("Install"));
        EXPECT_EQ(wizard.FolderChoice(), L"/srv/games/Demo Quest");
    }
}

TEST(WizardMisuse, ThePortableOfferTakenMovesTheProposedFolderButNotAChosenOne) {
    for (const char* theme : {"theme_plumo", "theme_sola"}) {
        for (bool picked : {false, true}) {
            SCOPED_TRACE(std::string(theme) + (picked ? ": folder picked" : ": proposal kept"));
            WizardOnTheme w(WizardSetup{.theme = theme});
            ASSERT_TRUE(w.Ready());
            CWizard& wizard = w.Wizard();
            const bool single = std::string(theme) == "theme_sola";
            if (single) {
                wizard.ShowSinglePage();
            } else {
                wizard.ShowTermsPage(L"Terms");
                w.Click(kAgree);
            }
            if (picked) {
                w.Actions().folderToChoose = "/srv/games";
                w.Click(single ? kSingleBrowse : kChangeFolder);
            }
            wizard.ShowWaitPage(80);
            // The administrator cannot be asked: the portable installation is offered.
            wizard.ShowMessageBox(L"Portable?", kPurposePortableOffer, kBoxTypeYesNo, false);
            w.Click(kBoxYes);
            EXPECT_TRUE(w.Actions().Called("Install"));
            EXPECT_TRUE(wizard.Guest());
            EXPECT_EQ(wizard.FolderChoice(),
                      picked ? L"/srv/games/Demo Quest" : L"/home/player/.local/share/Demo Quest");
        }
    }
}

TEST(WizardMisuse, ASecondEnterDuringTheUninstallAsksBeforeItEndsTheWork) {
    for (bool guest : {false, true}) {
        SCOPED_TRACE(guest ? "portable" : "standard");
        WizardOnTheme w(WizardSetup{.theme = "theme_sola", .runMode = rmUninstaller});
        ASSERT_TRUE(w.Ready());
        CWizard& wizard = w.Wizard();
        wizard.SetGuest(guest);
        wizard.ShowUninstallQuestion();
        // Enter twice: the second press reaches the default button of the page now shown.
        w.Click(kUninstall);
        wizard.ShowUninstallWaitPage();
        w.Click(kSingleInstall);
        EXPECT_EQ(w.Actions().calls, std::vector<std::string>{"Uninstall"});
        EXPECT_EQ(wizard.Purpose(), guest ? kPurposeDefault : kPurposeAssistantWorks);
        w.Click(kBoxNo);
        EXPECT_EQ(wizard.CurrentPage(), kSinglePageInstaller);
        w.Click(kSingleInstall);
        w.Click(kBoxYes);
        const std::vector<std::string> ended =
            guest ? std::vector<std::string>{"Uninstall", "Exit"}
                  : std::vector<std::string>{"Uninstall", "CancelAssistant", "Exit"};
        EXPECT_EQ(w.Actions().calls, ended);
    }
}

TEST(WizardMisuse, TermsArrivingAfterThePlayerWentOnWaitForHim) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    wizard.ShowTermsPage(L"Terms of use.");
    w.ChooseLanguage(1);
    w.Click(kAgree);
    w.Click(kNext);
    EXPECT_EQ(wizard.CurrentPage(), kPageShortcuts);
    // The terms in German come while the player is on his way to the install.
    wizard.ReplaceTerms(L"Nutzungsbedingungen.");
    EXPECT_EQ(wizard.CurrentPage(), kPageShortcuts);
    w.Click(kBackIcons);
    w.Click(kBack);
    EXPECT_EQ(w.Rows(kTermsList), std::vector<std::wstring>{L"Nutzungsbedingungen."});
    // On the terms page they show at once.
    wizard.ReplaceTerms(L"Andere Bedingungen.");
    EXPECT_EQ(wizard.CurrentPage(), kPageTerms);
    EXPECT_EQ(w.Rows(kTermsList), std::vector<std::wstring>{L"Andere Bedingungen."});
}

TEST(WizardMisuse, ABrokenTranslationOfAProgressTextIsLoggedOncePerString) {
    WizardOnTheme w(WizardSetup{.germanOverrides = {{4, "%s von %s"}, {17, "%s"}}});
    ASSERT_TRUE(w.Ready());
    w.ChooseLanguage(1);
    w.Wizard().ShowPage(kPageWait);
    // A long download redraws its line for every piece received.
    for (uint64_t received = 0; received < 1000; ++received) {
        w.Wizard().SetDownloadProgress(received << 10, 1 << 20);
        w.Wizard().SetWaitProgress(int32_t(received % 100));
    }
    size_t lines = 0;
    for (const std::string& line : w.Actions().log)
        lines += line.find("does not match its arguments") != std::string::npos;
    EXPECT_EQ(lines, 2u);
}

TEST(WizardMisuse, AStoredSpeedLimitKeepsItsChoiceThroughALanguageChange) {
    WizardOnTheme w;
    ASSERT_TRUE(w.Ready());
    const uint64_t stored = 3u << 20;  // none of the offered limits
    w.Wizard().SetSpeedLimitChoice(stored);
    w.Wizard().ShowDownloadPage();
    w.ChooseLanguage(1);
    ISkinable* combo = w.Dialog().FindControl(kSpeedLimit);
    ASSERT_NE(combo, nullptr);
    const plat::WindowHandle window = *combo->GetWindowHandle();
    // Still shown, and the player can go back to it after trying another.
    EXPECT_EQ(plat::SendMessage(window, CB_GETCURSEL, 0, 0), 6);
    for (intptr_t index : {1, 6}) {
        plat::SendMessage(window, CB_SETCURSEL, uintptr_t(index), 0);
        w.Wizard().OnCBNSelChange(uintptr_t(kSpeedLimit) | (uintptr_t(CBN_SELCHANGE) << 16));
    }
    EXPECT_EQ(w.Actions().calls,
              (std::vector<std::string>{"Language de", "SpeedLimit 1048576",
                                        "SpeedLimit " + std::to_string(stored)}));
}

TEST(WizardMisuse, TextsFromServersAndTablesStayOnTheirLogLines) {
    const std::string forged = "\r\n15/12/2026 -- 08:00:00  :Installation finished .. OK";
    WizardOnTheme w(WizardSetup{.germanOverrides = {{61, "Hilfe"}, {119, "ftp://x" + forged}}});
    ASSERT_TRUE(w.Ready());
    CWizard& wizard = w.Wizard();
    // A manifest's help text, a maintenance page, a table's link.
    wizard.ShowMessageBox(
        L"Help line\r\n15/12/2026 -- 08:00:00  :Installation finished .. OK\x1b[2J",
        kPurposeDefault, kBoxTypeOk, false);
    w.ChooseLanguage(1);
    wizard.ShowMessageBox(L"Runtime", kPurposeRuntimeUpdate, kBoxTypeOk, false, kBoxExtraLink);
    w.Click(kBoxLink);
    EXPECT_TRUE(w.Actions().Logged("is not an http or https address"));
    for (const std::string& line : w.Actions().log) {
        EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
        EXPECT_NE(line.rfind("15/12/2026", 0), 0u) << line;
    }
}

}  // namespace
