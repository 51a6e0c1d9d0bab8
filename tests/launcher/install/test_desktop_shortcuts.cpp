// The launcher's link passes over icon entries, and the entries of the application list.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/shortcuts.h"
#include "launcher/install/shortcut_desktop.h"
#include "platform/files/folders.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// Old entries not in the new list come first as removals (false), then each new entry as an
// addition (true). Editor is in both lists and appears once, as an addition. Entries with an empty
// name are dropped, and the 70-character name is cut to its first 64 characters.
TEST(AppListIconEntries, GoneApplicationsAreDeletedAndListedOnesAdded) {
    const std::wstring longName(70, L'n');
    const std::vector<AssistantIconEntry> entries =
        AppListIconEntries({{L"Editor", L"tools\\editor"}, {L"Old", L"old.exe"}, {L"", L"x"}},
                           {{L"Editor", L"tools\\editor"}, {longName, L"new.exe"}});
    const std::vector<AssistantIconEntry> expected = {
        {L"Old", L"old.exe", false},
        {L"Editor", L"tools\\editor", true},
        {longName.substr(0, 64), L"new.exe", true},
    };
    EXPECT_EQ(entries, expected);
}

// Each test gets its own LinkSandbox over a temp folder, in which the special folders read through
// In() are looked up. The log hook collects every line the link code writes.
class DesktopShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        links_.installFolder = L"/opt/Demo";
        links_.fullName = L"Demo";
        links_.iconName = L"Demo";
        links_.windowClass = L"AppID_Demo_7";
        links_.choices.desktop = true;
        links_.log = [this](const std::string& line) { lines_.push_back(line); };
    }

    static fs::path In(SpecialFolder folder) { return plat::GetSpecialFolder(folder); }

    testenv::TempDir temp_;
    testenv::LinkSandbox sandbox_{temp_.path()};
    InstallationLinks links_;
    std::vector<std::string> lines_;
};

TEST_F(DesktopShortcuts, UpdatePassLogsAndReachesTheUserFoldersWhenAsked) {
    // The number 2 gives the " (3)" suffix seen in the link names and log lines. The last argument
    // true lets the pass reach the start menu, whose link is checked below.
    ASSERT_TRUE(UpdateDesktopShortcuts(
        links_, {{L"Demo", L"Launcher.exe", true}, {L"Editor", L"tools\\editor", true}}, false, 2,
        true));
    EXPECT_EQ(lines_, (std::vector<std::string>{"create desctop icon: Demo (3)",
                                                "create desctop icon: Editor (3)"}));
    EXPECT_EQ(ReadShortcutTarget(In(SpecialFolder::Desktop) / "Editor (3).desktop"),
              L"/opt/Demo/tools/editor");
    // An empty group name, so the line after checks that no Demo program folder appears under
    // Programs.
    const fs::path menuLink =
        ShortcutPath(L"/opt/Demo/tools/editor", L"Editor (3)", SpecialFolder::StartMenu, L"");
    EXPECT_EQ(ReadShortcutTarget(menuLink), L"/opt/Demo/tools/editor");
    EXPECT_FALSE(fs::exists(In(SpecialFolder::Programs) / "Demo"));
    // Only the launcher's own links carry its window's identity.
    EXPECT_NE(testenv::ReadFileText(In(SpecialFolder::Desktop) / "Demo (3).desktop")
                  .find("\nStartupWMClass=AppID_Demo_7\n"),
              std::string::npos);
    EXPECT_EQ(testenv::ReadFileText(In(SpecialFolder::Desktop) / "Editor (3).desktop")
                  .find("StartupWMClass"),
              std::string::npos);

    lines_.clear();
    // The entry flag false asks for deletion. Only the desktop file goes, with one "delete" log
    // line.
    ASSERT_TRUE(
        UpdateDesktopShortcuts(links_, {{L"Editor", L"tools\\editor", false}}, false, 2, false));
    EXPECT_EQ(lines_, (std::vector<std::string>{"delete desctop icon: Editor (3)"}));
    EXPECT_FALSE(fs::exists(In(SpecialFolder::Desktop) / "Editor (3).desktop"));
    // Without the user folders the menu links stay.
    EXPECT_TRUE(fs::exists(menuLink));
}

// A number of 0 gives the plain name and 1 gives " (2)". With choices.desktop off nothing is
// written. A target that climbs out of the install folder makes the call return false and writes
// no file.
TEST_F(DesktopShortcuts, StandardDesktopLinksOnlyWhenChosen) {
    const std::vector<AssistantIconEntry> entries = {{L"Demo", L"Launcher.exe", true}};
    ASSERT_TRUE(CreateDesktopShortcuts(links_, entries, 0));
    EXPECT_TRUE(fs::exists(In(SpecialFolder::Desktop) / "Demo.desktop"));
    links_.choices.desktop = false;
    ASSERT_TRUE(CreateDesktopShortcuts(links_, {{L"Demo", L"Launcher.exe", true}}, 1));
    EXPECT_FALSE(fs::exists(In(SpecialFolder::Desktop) / "Demo (2).desktop"));
    links_.choices.desktop = true;
    EXPECT_FALSE(CreateDesktopShortcuts(links_, {{L"Evil", L"../../bin/sh", true}}, 0));
    EXPECT_FALSE(fs::exists(In(SpecialFolder::Desktop) / "Evil.desktop"));
}

}  // namespace
