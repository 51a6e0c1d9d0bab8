// The assistant's links for all users, in the sandbox's machine-wide menu folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/all_users_shortcuts.h"
#include "assistant/uninstall_entry.h"
#include "common/desktop_entry.h"
#include "common/shortcuts.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"
#include "tests/support/desktop_file_check.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder with the link sandbox rooted in it, and a record with
// all three menu places switched on.
class AllUsersShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        record_.installFolder = L"/opt/Demo Game";
        record_.fullName = L"Demo Game";
        record_.iconStartMenu = true;
        record_.iconPrograms = true;
        record_.iconProgramsFolder = true;
    }

    // The machine-wide programs menu, as resolved inside the sandbox.
    fs::path Menu() const { return plat::GetSpecialFolder(plat::SpecialFolder::CommonPrograms); }
    static fs::path Link(const std::wstring& target, const std::wstring& name) {
        // The link path that ShortcutPath derives for a target and display name in that menu, with
        // an empty last argument.
        return ShortcutPath(target, name, plat::SpecialFolder::CommonPrograms, L"");
    }

    testenv::TempDir temp_;
    testenv::LinkSandbox sandbox_{temp_.path()};
    AssistantRecord record_;
};

TEST_F(AllUsersShortcuts, AddAndDelEntriesNamedWithTheSlot) {
    const std::wstring launcher = L"/opt/Demo Game/Launcher.exe";
    const std::wstring editor = L"/opt/Demo Game/tools/editor";
    // Slot 2 shows up as " (3)" in the link names below. The backslash in tools\editor becomes a
    // path below the install folder.
    ASSERT_TRUE(ApplyAllUsersIconEntries(
        record_, {{L"Demo Game", L"Launcher.exe", true}, {L"Editor", L"tools\\editor", true}}, 2));
    const fs::path launcherLink = Link(launcher, L"Demo Game (3)");
    const fs::path editorLink = Link(editor, L"Editor (3)");
    EXPECT_EQ(ReadShortcutTarget(launcherLink), launcher);
    EXPECT_EQ(ReadShortcutTarget(editorLink), editor);
    // The menu's one place: no program group beside it.
    EXPECT_FALSE(fs::exists(Menu() / "Demo Game"));

    // An entry marked false removes only its own link.
    ASSERT_TRUE(ApplyAllUsersIconEntries(record_, {{L"Editor", L"tools\\editor", false}}, 2));
    EXPECT_FALSE(fs::exists(editorLink));
    EXPECT_TRUE(fs::exists(launcherLink));
}

TEST_F(AllUsersShortcuts, OnlyTheChosenPlaces) {
    // With only iconPrograms left on, the menu link is made; once it is cleared too, nothing is
    // written.
    record_.iconStartMenu = false;
    record_.iconProgramsFolder = false;
    ASSERT_TRUE(ApplyAllUsersIconEntries(record_, {{L"Demo Game", L"Launcher.exe", true}}, 0));
    EXPECT_TRUE(fs::exists(Link(L"/opt/Demo Game/Launcher.exe", L"Demo Game")));
    record_.iconPrograms = false;
    ASSERT_TRUE(ApplyAllUsersIconEntries(record_, {{L"Editor", L"editor", true}}, 0));
    EXPECT_FALSE(fs::exists(Link(L"/opt/Demo Game/editor", L"Editor")));
}

TEST_F(AllUsersShortcuts, EntriesThatLeaveTheirFolderAreSkippedTheRestCarriedOut) {
    const std::vector<AssistantIconEntry> entries = {
        {L"Evil", L"..\\..\\bin\\sh", true},
        {L"../../../etc/evil", L"Launcher.exe", true},
        {L"Demo Game", L"Launcher.exe", true},
    };
    AssistantRecord badGroup = record_;
    badGroup.fullName = L"../../..";
    // The call reports failure because two entries are refused, yet the valid third entry is still
    // written.
    EXPECT_FALSE(ApplyAllUsersIconEntries(record_, entries, 0));
    EXPECT_TRUE(fs::exists(Link(L"/opt/Demo Game/Launcher.exe", L"Demo Game")));
    EXPECT_FALSE(fs::exists(Link(L"/opt/bin/sh", L"Evil")));
    // Neither the escaping target nor the escaping name creates anything outside its folder.
    EXPECT_FALSE(fs::exists(temp_ / "etc"));
    // A group name that climbs out is refused too, even for an otherwise plain entry.
    EXPECT_FALSE(ApplyAllUsersIconEntries(badGroup, {{L"Other", L"Launcher.exe", true}}, 0));
    EXPECT_FALSE(fs::exists(temp_ / "Other.desktop"));
}

// The menu entry for all users offers the uninstall of the programs list: the same program and
// arguments as the uninstall entry's command line, each one argument whatever the desktop
// folder's name holds. Every link written passes the desktop's checker.
TEST_F(AllUsersShortcuts, LauncherEntryOffersTheProgramsListUninstallAndPassesTheChecker) {
    if (!testenv::HaveDesktopFileValidator())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
    const struct {
        const char* what;
        std::wstring desktopFolder;
        bool linkPassed;  // a quote would end the uninstall entry's quoted link early
    } cases[] = {
        {"plain folder", L"/home/fastfox/Desktop", true},
        {"blanks, percent, dollar and backslash", L"/home/a b/100% $HOME\\x", true},
        {"a double quote", L"/home/say \"hi\"", false},
    };
    // Each case has its own temporary folder and sandbox, so the two files found belong to that
    // case alone. Every record field the case relies on is set again before the call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TempDir temp;
        testenv::LinkSandbox sandbox(temp.path());
        record_.launcherName = L"Launcher.exe";
        record_.iconName = L"Demo Game";
        record_.desktopFolder = c.desktopFolder;
        // Slot 1 appears as " (2)" in the names read below.
        ASSERT_TRUE(ApplyAllUsersIconEntries(
            record_, {{L"Demo Game", L"Launcher.exe", true}, {L"Editor", L"editor", true}}, 1));
        const std::vector<fs::path> files = testenv::DesktopFilesBelow(temp.path());
        ASSERT_EQ(files.size(), 2u);
        for (const fs::path& file : files)
            EXPECT_EQ(testenv::DesktopFileProblems(file), "") << file;

        const std::wstring launcher = L"/opt/Demo Game/Launcher.exe";
        const std::string text = testenv::ReadFileText(Link(launcher, L"Demo Game (2)"));
        const std::string link = plat::ToUtf8(c.desktopFolder) + "/Demo Game (2).desktop";
        // With a double quote in the folder, the uninstall action gets no link argument;
        // otherwise, the link's path follows /uninstall.
        std::vector<std::string> arguments = {"/uninstall"};
        if (c.linkPassed)
            arguments.push_back(link);
        // The expected Exec value comes from ComposeExecValue itself, so the test follows its
        // quoting rules instead of restating them.
        const size_t action = text.find("\n[Desktop Action uninstall]\nName=Uninstall\nExec=" +
                                        ComposeExecValue(plat::ToUtf8(launcher), arguments) + "\n");
        EXPECT_NE(action, std::string::npos) << text;
        EXPECT_NE(text.find("\nActions=uninstall;\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nComment="), std::string::npos) << text;
        // The programs list runs the same command line.
        const auto values = UninstallEntryValues(record_, 1);
        // The second uninstall value must hold the same command: the quoted launcher, /uninstall,
        // then the quoted link when it is passed.
        EXPECT_EQ(values[1].second,
                  L"\"" + launcher + L"\" /uninstall" +
                      (c.linkPassed ? L" \"" + plat::FromUtf8(link) + L"\"" : L""));
        // An application's entry has no uninstall of its own.
        EXPECT_EQ(testenv::ReadFileText(Link(L"/opt/Demo Game/editor", L"Editor (2)"))
                      .find("[Desktop Action"),
                  std::string::npos);
    }
}

}  // namespace
