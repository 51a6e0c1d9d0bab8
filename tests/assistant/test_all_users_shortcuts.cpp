// The assistant's links for all users, in the sandbox's machine-wide menu folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/all_users_shortcuts.h"
#include "common/shortcuts.h"
#include "platform/files/folders.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

class AllUsersShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        record_.installFolder = L"/opt/Demo Game";
        record_.fullName = L"Demo Game";
        record_.iconStartMenu = true;
        record_.iconPrograms = true;
        record_.iconProgramsFolder = true;
    }

    fs::path Menu() const { return plat::GetSpecialFolder(plat::SpecialFolder::CommonPrograms); }
    static fs::path Link(const std::wstring& target, const std::wstring& name) {
        return ShortcutPath(target, name, plat::SpecialFolder::CommonPrograms, L"");
    }

    testenv::TempDir temp_;
    testenv::LinkSandbox sandbox_{temp_.path()};
    AssistantRecord record_;
};

TEST_F(AllUsersShortcuts, AddAndDelEntriesNamedWithTheSlot) {
    const std::wstring launcher = L"/opt/Demo Game/Launcher.exe";
    const std::wstring editor = L"/opt/Demo Game/tools/editor";
    ASSERT_TRUE(ApplyAllUsersIconEntries(
        record_, {{L"Demo Game", L"Launcher.exe", true}, {L"Editor", L"tools\\editor", true}}, 2));
    const fs::path launcherLink = Link(launcher, L"Demo Game (3)");
    const fs::path editorLink = Link(editor, L"Editor (3)");
    EXPECT_EQ(ReadShortcutTarget(launcherLink), launcher);
    EXPECT_EQ(ReadShortcutTarget(editorLink), editor);
    // The menu's one place: no program group beside it.
    EXPECT_FALSE(fs::exists(Menu() / "Demo Game"));

    ASSERT_TRUE(ApplyAllUsersIconEntries(record_, {{L"Editor", L"tools\\editor", false}}, 2));
    EXPECT_FALSE(fs::exists(editorLink));
    EXPECT_TRUE(fs::exists(launcherLink));
}

TEST_F(AllUsersShortcuts, OnlyTheChosenPlaces) {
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
    EXPECT_FALSE(ApplyAllUsersIconEntries(record_, entries, 0));
    EXPECT_TRUE(fs::exists(Link(L"/opt/Demo Game/Launcher.exe", L"Demo Game")));
    EXPECT_FALSE(fs::exists(Link(L"/opt/bin/sh", L"Evil")));
    EXPECT_FALSE(fs::exists(temp_ / "etc"));
    EXPECT_FALSE(ApplyAllUsersIconEntries(badGroup, {{L"Other", L"Launcher.exe", true}}, 0));
    EXPECT_FALSE(fs::exists(temp_ / "Other.desktop"));
}

}  // namespace
