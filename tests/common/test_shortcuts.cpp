// Shortcuts on disk: links written in the sandbox's desktop and menu folders, read back and deleted
// by their recorded target; bad names and planted links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/shortcuts.h"
#include "platform/folders.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        // A stand-in for the menu cache refresh that notes the folder it was given.
        refreshLog_ = temp_ / "refresh.log";
        const fs::path script = temp_ / "refresh.sh";
        testenv::WriteFileText(script,
                               "#!/bin/sh\necho \"$1\" >> '" + refreshLog_.string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        SetMenuRefreshProgram(script);
    }

    static fs::path Folder(SpecialFolder folder) { return plat::GetSpecialFolder(folder); }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    testenv::TempDir temp_;
    testenv::LinkSandbox sandbox_{temp_.path()};
    fs::path refreshLog_;
};

TEST_F(Shortcuts, LinksAreFoundAndDeletedByTheirRecordedTarget) {
    const std::wstring game = L"/opt/Demo Game/Launcher.exe";
    const std::wstring other = L"/opt/Other/Launcher.exe";
    ShortcutOptions withIcon;
    withIcon.setFolderIcon = true;
    withIcon.windowClass = L"AppID_Demo Game_42";
    ASSERT_TRUE(CreateShortcut(game, L"Demo Game", SpecialFolder::Desktop, L"", {}));
    ASSERT_TRUE(CreateShortcut(game, L"Demo Game", SpecialFolder::StartMenu, L"", {}));
    ASSERT_TRUE(
        CreateShortcut(game, L"Demo Game", SpecialFolder::Programs, L"Demo Game", withIcon));
    ASSERT_TRUE(CreateShortcut(other, L"Other", SpecialFolder::Desktop, L"", {}));

    const fs::path desktopLink = Folder(SpecialFolder::Desktop) / "Demo Game.desktop";
    const fs::path groupLink = Folder(SpecialFolder::Programs) / "Demo Game" / "Demo Game.desktop";
    EXPECT_EQ(ShortcutPath(game, L"Demo Game", SpecialFolder::Desktop, L""), desktopLink);
    EXPECT_EQ(ReadShortcutTarget(desktopLink), game);
    EXPECT_EQ(ReadShortcutTarget(groupLink), game);
    const std::string groupText = testenv::ReadFileText(groupLink);
    EXPECT_NE(groupText.find("\nStartupWMClass=AppID_Demo Game_42\n"), std::string::npos);
    EXPECT_NE(groupText.find("\nPath=/opt/Demo Game\n"), std::string::npos);
    EXPECT_NE(groupText.find("\nIcon=/opt/Demo Game/Launcher.png\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(groupLink.parent_path() / ".directory"));
    EXPECT_EQ(Mode(desktopLink), 0755u);
    EXPECT_EQ(Mode(groupLink), 0644u);
    EXPECT_NE(testenv::ReadFileText(refreshLog_).find(Folder(SpecialFolder::Programs).string()),
              std::string::npos);

    // Deleting by name leaves another target's link of that name alone.
    EXPECT_FALSE(DeleteShortcut(other, L"Demo Game", SpecialFolder::Desktop, L""));
    EXPECT_TRUE(fs::exists(desktopLink));

    // The stored target matches although spelled with doubled and backward separators.
    EXPECT_TRUE(DeleteShortcutsTo(L"/opt//Demo Game\\Launcher.exe", L"Demo Game"));
    EXPECT_FALSE(fs::exists(desktopLink));
    EXPECT_FALSE(fs::exists(Folder(SpecialFolder::StartMenu) / "Demo Game.desktop"));
    // The group went with its last link, icon file and all.
    EXPECT_FALSE(fs::exists(groupLink.parent_path()));
    EXPECT_EQ(ReadShortcutTarget(Folder(SpecialFolder::Desktop) / "Other.desktop"), other);
}

TEST_F(Shortcuts, GroupWithOtherFilesStays) {
    const std::wstring game = L"/opt/Demo/Launcher.exe";
    ShortcutOptions withIcon;
    withIcon.setFolderIcon = true;
    ASSERT_TRUE(CreateShortcut(game, L"Demo", SpecialFolder::Programs, L"Demo", withIcon));
    const fs::path group = Folder(SpecialFolder::Programs) / "Demo";
    testenv::WriteFileText(group / "notes.txt", "the user's");
    EXPECT_TRUE(DeleteShortcut(game, L"Demo", SpecialFolder::Programs, L"Demo"));
    EXPECT_TRUE(fs::exists(group / "notes.txt"));
    EXPECT_TRUE(fs::exists(group / ".directory"));
}

TEST_F(Shortcuts, BadNamesAndTargetsAreRefusedWithoutTouchingTheDisk) {
    const struct {
        std::wstring target;
        std::wstring name;
        std::wstring group;
    } cases[] = {
        {L"/opt/Demo/Launcher.exe", L"Demo/../../evil", L""},
        {L"/opt/Demo/Launcher.exe", L"Demo\nExec=evil", L""},
        {L"/opt/Demo/Launcher.exe", L"..", L""},
        {L"/opt/Demo/Launcher.exe", L"", L""},
        {L"/opt/Demo/Launcher.exe", L"Demo", L"../../.."},
        {L"/opt/Demo/Launcher.exe", L"Demo", L"a/b"},
        {L"/opt/Demo/Launcher.exe", std::wstring(300, L'x'), L""},
        {L"", L"Demo", L""},
        {L"Launcher.exe", L"Demo", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        std::string error;
        EXPECT_FALSE(
            CreateShortcut(c.target, c.name, SpecialFolder::Programs, c.group, {}, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(fs::exists(temp_ / "home"));
    // The machine-wide desktop has no folder here.
    EXPECT_FALSE(CreateShortcut(L"/opt/Demo/Launcher.exe", L"Demo",
                                SpecialFolder::CommonDesktopDirectory, L"", {}));
}

TEST_F(Shortcuts, PlantedLinksAreReplacedOrRefusedNeverFollowed) {
    const std::wstring game = L"/opt/Demo/Launcher.exe";
    const fs::path outside = temp_ / "outside";
    fs::create_directories(outside);
    testenv::WriteFileText(outside / "victim", "keep me");

    // A link at the link file's name: the name gets a fresh file, the file it pointed to stays.
    const fs::path desktop = Folder(SpecialFolder::Desktop);
    fs::create_directories(desktop);
    fs::create_symlink(outside / "victim", desktop / "Demo.desktop");
    ASSERT_TRUE(CreateShortcut(game, L"Demo", SpecialFolder::Desktop, L"", {}));
    EXPECT_FALSE(fs::is_symlink(desktop / "Demo.desktop"));
    EXPECT_EQ(testenv::ReadFileText(outside / "victim"), "keep me");

    // A link in place of the group folder is not entered.
    const fs::path menu = Folder(SpecialFolder::Programs);
    fs::create_directories(menu);
    fs::create_directory_symlink(outside, menu / "Demo");
    EXPECT_FALSE(CreateShortcut(game, L"Demo", SpecialFolder::Programs, L"Demo", {}));
    EXPECT_FALSE(fs::exists(outside / "Demo.desktop"));

    // A link file that is itself a link is no link of ours: not read, not deleted.
    fs::create_symlink(desktop / "Demo.desktop", menu / "Planted.desktop");
    EXPECT_EQ(ReadShortcutTarget(menu / "Planted.desktop"), std::nullopt);
    EXPECT_TRUE(DeleteShortcutsTo(game, L"Demo"));
    EXPECT_TRUE(fs::is_symlink(menu / "Planted.desktop"));
    EXPECT_EQ(testenv::ReadFileText(outside / "victim"), "keep me");
}

}  // namespace
