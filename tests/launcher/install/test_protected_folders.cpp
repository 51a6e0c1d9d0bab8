// Folders of the user that no installation may be, and installations inside others: never
// removed with the installation they lie in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/install_folder_check.h"
#include "launcher/install/guest_folder.h"
#include "launcher/install/guest_uninstall.h"
#include "launcher/install/shortcut_links.h"
#include "launcher/update/install_cleanup.h"
#include "launcher/update/installed_lists.h"
#include "platform/files/folders.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// ~/Documents is a link to a folder on another disk (a common layout). The folder it leads to is
// the Documents folder under another name: never taken by an install, never removed as one, even
// when it holds what looks like an installation.
TEST(ProtectedFolders, AUserDirsFolderReachedThroughALinkIsNeverAnInstallation) {
    testenv::TempDir temp;
    testenv::LinkSandbox sandbox(temp.path());
    const fs::path home = plat::GetSpecialFolder(SpecialFolder::Profile);
    const fs::path docs = temp.path() / "data" / "docs";
    fs::create_directories(docs);
    fs::create_directories(home / ".config");
    fs::create_directory_symlink(docs, home / "Documents");
    testenv::WriteFileText(home / ".config" / "user-dirs.dirs",
                           "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");

    // Empty: would the install take it?
    const InstallFolderProblem atInstall =
        CheckInstallFolder(docs.string(), MachineInstallFolderLimits({home.string()}));
    std::string why;
    EXPECT_NE(atInstall, InstallFolderProblem::None)
        << "the install takes the Documents folder through its real path";

    // Installed, then filled by the user.
    testenv::WriteFileText(docs / "Launcher.exe", "launcher");
    testenv::WriteFileText(docs / "guest.dat", "");
    testenv::WriteFileText(home / "Documents" / "thesis.odt", "three years");
    // The clean-up resolves links and refuses it (holds)...
    EXPECT_FALSE(MayCleanInstallFolder(docs.string(), "Launcher.exe", why));
    // ...the removal does not.
    EXPECT_FALSE(MayRemoveGuestInstallation(docs.string(), "Launcher.exe", why))
        << "the uninstall would remove the user's Documents folder";
    GuestUninstallParams params;
    params.installFolder = docs.wstring();
    params.fullName = L"Demo Game";
    RemoveGuestInstallation(params, {});
    EXPECT_EQ(testenv::ReadFileText(home / "Documents" / "thesis.odt"), "three years");
}

// A guest installation made inside another one's folder stays when the outer one is removed, and so
// does the outer folder that holds it.
TEST(ProtectedFolders, AnInstallationInsideAnotherStaysWhenTheOuterOneGoes) {
    testenv::TempDir temp;
    testenv::LinkSandbox sandbox(temp.path());
    const fs::path outer = plat::GetSpecialFolder(SpecialFolder::LocalAppData) / "Demo Game";
    fs::create_directories(outer / "Addon");
    testenv::WriteFileText(outer / "Launcher.exe", "launcher");
    testenv::WriteFileText(outer / "guest.dat", "");
    testenv::WriteFileText(outer / "game.pak", "game");
    testenv::WriteFileText(outer / "Addon" / "Launcher.exe", "inner launcher");
    testenv::WriteFileText(outer / "Addon" / "guest.dat", "");
    testenv::WriteFileText(outer / "Addon" / "dlc.pak", "inner game");
    GuestUninstallParams params;
    params.installFolder = outer.wstring();
    params.fullName = L"Demo Game";
    params.launcherName = L"Launcher.exe";
    // The removal is not complete: it says so.
    EXPECT_FALSE(RemoveGuestInstallation(params, {}));
    EXPECT_FALSE(fs::exists(outer / "game.pak"));
    EXPECT_EQ(testenv::ReadFileText(outer / "Addon" / "dlc.pak"), "inner game");
    EXPECT_EQ(testenv::ReadFileText(outer / "Addon" / "Launcher.exe"), "inner launcher");
}

}  // namespace
