// A guest installation's links and its removal, in a sandbox: numbering beside an earlier guest
// installation, what goes, and what must stay (user data, another installation, planted links).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "common/shortcuts.h"
#include "launcher/install/guest_uninstall.h"
#include "launcher/install/shortcut_guest.h"
#include "launcher/update/utf16_records.h"
#include "platform/files/folders.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// The cases show that the suffix keeps " Portable" together with any number after it, keeps just "
// (2)" when there is no Portable, and is empty for a single word.
TEST(GuestLinkSuffix, SharedPartOfTheLinkNames) {
    const struct {
        std::wstring name;
        std::wstring suffix;
    } cases[] = {
        {L"Demo Game Portable", L" Portable"},
        {L"Demo Game Portable (2)", L" Portable (2)"},
        {L"Demo", L""},
        {L"Demo (2)", L" (2)"},  // no blank before the number's: from the last one
    };
    for (const auto& c : cases) {
        // The names are ASCII, so copying the wide characters one by one gives a readable trace.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(GuestLinkSuffix(c.name), c.suffix);
    }
}

class GuestUninstall : public ::testing::Test {
protected:
    // A guest installation with one additional application, and its links.
    GuestLinks Install(const std::string& folderName) {
        // Each installation is a folder under the sandboxed LocalAppData. It holds Launcher.exe,
        // the guest.dat marker, an editor program and data two levels deep, so removal has to go
        // recursively.
        const fs::path folder = plat::GetSpecialFolder(SpecialFolder::LocalAppData) / folderName;
        fs::create_directories(folder / "tools");
        fs::create_directories(folder / "data" / "maps");
        testenv::WriteFileText(folder / "Launcher.exe", "launcher");
        testenv::WriteFileText(folder / "guest.dat", "");
        testenv::WriteFileText(folder / "tools" / "editor", "editor");
        testenv::WriteFileText(folder / "data" / "maps" / "a.pak", "map");
        // applist.dat names the one extra application, Editor at tools\editor, in UTF-16 records.
        EXPECT_TRUE(WriteUtf16Records((folder / "applist.dat").string(), {65, 261},
                                      {{L"Editor", L"tools\\editor"}}));
        InstallationLinks links;
        links.installFolder = folder.wstring();
        links.fullName = L"Demo Game";
        links.iconName = L"Demo Game";
        links.choices = {true, true, true, true};
        // The first call gets "Demo Game Portable". A later installation with the same full name
        // gets the " (2)" number, because the first one's links already exist.
        GuestLinks made = CreateGuestShortcuts(links, {{L"Editor", L"tools\\editor", true}});
        EXPECT_TRUE(made.ok);
        return made;
    }

    GuestUninstallParams Params(const std::string& folderName, const GuestLinks& links) {
        GuestUninstallParams params;
        params.fullName = L"Demo Game";
        params.installFolder =
            (plat::GetSpecialFolder(SpecialFolder::LocalAppData) / folderName).wstring();
        // linkPath is the desktop link path, the same path the uninstall menu entry passes after
        // /uninstall.
        params.linkPath = links.desktopLink;
        return params;
    }

    static fs::path Desktop() { return plat::GetSpecialFolder(SpecialFolder::Desktop); }
    static fs::path Menu() { return plat::GetSpecialFolder(SpecialFolder::Programs); }
    // The menu link to a program of the installation in that folder.
    static fs::path MenuLink(const std::string& folderName, const std::string& program,
                             const std::wstring& name) {
        const fs::path target =
            plat::GetSpecialFolder(SpecialFolder::LocalAppData) / folderName / program;
        return ShortcutPath(target.wstring(), name, SpecialFolder::Programs, L"Demo Game");
    }

    testenv::TempDir temp_;
    testenv::LinkSandbox sandbox_{temp_.path()};
};

// Both folders share the full name, so every link of the second installation is numbered (2), its
// uninstall entry included.
TEST_F(GuestUninstall, SecondInstallationIsNumberedAndRemovedAloneWithItsLinks) {
    const GuestLinks first = Install("Demo Game");
    const GuestLinks second = Install("Demo Game 2");
    EXPECT_EQ(first.name, L"Demo Game Portable");
    EXPECT_EQ(second.name, L"Demo Game Portable (2)");
    // Menu links are desktop-entry text files. This one must hold /uninstall, then the quoted path
    // of the second desktop link, then a line end.
    const std::string uninstallLink = testenv::ReadFileText(
        MenuLink("Demo Game 2", "Launcher.exe", L"Uninstall Demo Game Portable (2)"));
    EXPECT_NE(uninstallLink.find(" /uninstall \"" +
                                 (Desktop() / "Demo Game Portable (2).desktop").string() + "\"\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(Menu() / "Demo Game")) << "a program group doubles the menu entries";

    // The user's data beside the installation, and links planted in it that lead outside.
    const fs::path userData = plat::GetSpecialFolder(SpecialFolder::AppData) / "Demo Game";
    // The user's settings live under AppData, outside the installation. The file link and folder
    // link inside the second folder must be deleted as links, without going through them.
    testenv::WriteFileText(userData / "settings.ini", "mine");
    const fs::path secondFolder =
        plat::GetSpecialFolder(SpecialFolder::LocalAppData) / "Demo Game 2";
    fs::create_symlink(userData / "settings.ini", secondFolder / "settings.ini");
    fs::create_directory_symlink(userData, secondFolder / "data" / "linked");

    std::vector<int> progress;
    GuestUninstallHooks hooks;
    // Checked below: it starts at 0, ends at 100 and never goes down.
    hooks.progress = [&](int percent) { progress.push_back(percent); };
    EXPECT_TRUE(RemoveGuestInstallation(Params("Demo Game 2", second), hooks));

    // symlink_status, so that even a leftover link in place of the folder would count as still
    // there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(secondFolder)));
    for (const fs::path& gone :
         {Desktop() / "Demo Game Portable (2).desktop",
          MenuLink("Demo Game 2", "Launcher.exe", L"Demo Game Portable (2)"),
          MenuLink("Demo Game 2", "Launcher.exe", L"Uninstall Demo Game Portable (2)"),
          Desktop() / "Editor Portable (2).desktop",
          MenuLink("Demo Game 2", "tools/editor", L"Editor Portable (2)")})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    // The first installation and its links are untouched.
    for (const fs::path& kept :
         {Desktop() / "Demo Game Portable.desktop", Desktop() / "Editor Portable.desktop",
          MenuLink("Demo Game", "Launcher.exe", L"Demo Game Portable"),
          MenuLink("Demo Game", "Launcher.exe", L"Uninstall Demo Game Portable"),
          MenuLink("Demo Game", "tools/editor", L"Editor Portable"),
          plat::GetSpecialFolder(SpecialFolder::LocalAppData) / "Demo Game" / "Launcher.exe"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    // The file link pointed here. The unchanged text shows the link was removed and its target
    // left alone.
    EXPECT_EQ(testenv::ReadFileText(userData / "settings.ini"), "mine");

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// Each candidate either lacks what an installation of ours shows or is a wide folder: LocalAppData
// itself, the profile, the root, a relative path. The checks after the loop show nothing was
// deleted.
TEST_F(GuestUninstall, FoldersThatAreNotOursAreRefusedUntouched) {
    const GuestLinks links = Install("Demo Game");
    const fs::path data = plat::GetSpecialFolder(SpecialFolder::LocalAppData);
    // A folder without our launcher.
    fs::create_directories(data / "Photos");
    testenv::WriteFileText(data / "Photos" / "guest.dat", "");
    testenv::WriteFileText(data / "Photos" / "holiday.jpg", "jpg");
    // A launcher name that is only a link.
    fs::create_directories(data / "Linked");
    testenv::WriteFileText(data / "Linked" / "guest.dat", "");
    // Launcher.exe here leads to a real launcher, so only a check on the link itself refuses this
    // folder.
    fs::create_symlink(data / "Demo Game" / "Launcher.exe", data / "Linked" / "Launcher.exe");
    // A link to the real installation in place of the folder.
    fs::create_directory_symlink(data / "Demo Game", data / "Shortcut");

    const struct {
        std::wstring folder;
    } cases[] = {
        {(data / "Photos").wstring()},
        {(data / "Linked").wstring()},
        {(data / "Shortcut").wstring()},
        {(data / "Missing").wstring()},
        {data.wstring()},
        {plat::GetSpecialFolder(SpecialFolder::Profile).wstring()},
        {L"/"},
        {L"relative/folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        // Params keeps the real installation's desktop link, so only the folder differs from case
        // to case.
        GuestUninstallParams params = Params("Demo Game", links);
        params.installFolder = c.folder;
        EXPECT_FALSE(RemoveGuestInstallation(params, {}));
    }
    EXPECT_TRUE(fs::exists(data / "Photos" / "holiday.jpg"));
    EXPECT_TRUE(fs::is_symlink(data / "Linked" / "Launcher.exe"));
    // The real installation stays intact even though the Shortcut case reached it through a folder
    // link.
    EXPECT_TRUE(fs::exists(data / "Demo Game" / "data" / "maps" / "a.pak"));
    EXPECT_TRUE(fs::exists(Desktop() / "Demo Game Portable.desktop"));
}

// With the flag set before the call, removal returns false before deleting anything. Both the
// desktop link and the folder remain.
TEST_F(GuestUninstall, CancelledBeforeTheFirstFileLeavesTheLinks) {
    const GuestLinks links = Install("Demo Game");
    std::atomic<bool> cancel{true};
    GuestUninstallHooks hooks;
    hooks.cancel = &cancel;
    EXPECT_FALSE(RemoveGuestInstallation(Params("Demo Game", links), hooks));
    EXPECT_TRUE(fs::exists(Desktop() / "Demo Game Portable.desktop"));
    EXPECT_TRUE(fs::exists(plat::GetSpecialFolder(SpecialFolder::LocalAppData) / "Demo Game"));
}

}  // namespace
