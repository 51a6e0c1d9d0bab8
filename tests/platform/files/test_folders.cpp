/*
 * Tests the special-folder lookup with the folder root redirected to a temporary folder. Each
 * SpecialFolder maps to a fixed place below that root, and the desktop and the other user folders
 * are read from home/.config/user-dirs.dirs below it. Numeric ids map to folders, and a lookup
 * without the redirection gives absolute paths. The fixture sets the root before each of its tests
 * and clears it after, so every TEST_F sees only its own empty tree, while the two plain tests at
 * the end run with no redirection.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/folders.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using plat::SpecialFolder;

// Passing an empty path in TearDown clears the redirection, so a later test outside this fixture
// sees the real folders again.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetFolderRootForTests(temp_.path()); }
    void TearDown() override { plat::SetFolderRootForTests({}); }
    testenv::TempDir temp_;
};

TEST_F(FoldersTest, EveryFolderLivesBelowTheTestRoot) {
    struct Case {
        SpecialFolder folder;
        const char* below;
    };
    const Case cases[] = {
        {SpecialFolder::Desktop, "home/Desktop"},
        {SpecialFolder::DesktopDirectory, "home/Desktop"},
        {SpecialFolder::StartMenu, "home/.local/share/applications"},
        {SpecialFolder::Programs, "home/.local/share/applications"},
        {SpecialFolder::CommonStartMenu, "usr/local/share/applications"},
        {SpecialFolder::CommonPrograms, "usr/local/share/applications"},
        {SpecialFolder::AppData, "home/.config"},
        {SpecialFolder::LocalAppData, "home/.local/share"},
        {SpecialFolder::CommonAppData, "var/lib"},
        {SpecialFolder::ProgramFiles, "opt"},
        {SpecialFolder::Profile, "home"},
        {SpecialFolder::Temp, "tmp"},
    };
    // Several folders share one place, as Desktop and DesktopDirectory both do; the compared path
    // is the test root joined with the relative name.
    for (const Case& c : cases)
        EXPECT_EQ(plat::GetSpecialFolder(c.folder), temp_.path() / c.below) << c.below;
    // CommonDesktopDirectory has no place here and gives an empty path; the next check shows that
    // no lookup creates any folder below the root.
    EXPECT_TRUE(plat::GetSpecialFolder(SpecialFolder::CommonDesktopDirectory).empty());
    EXPECT_TRUE(fs::is_empty(temp_.path())) << "looking a folder up creates nothing";
}

// A value starting with $HOME is placed below the test home, non-ASCII names included. A bare
// $HOME, a commented line or a relative value all fall back to home/Desktop. The music line ahead
// of each case makes the lookup pick the desktop entry among others.
TEST_F(FoldersTest, DesktopFollowsTheUserDirsFile) {
    struct Case {
        const char* line;
        fs::path expected;  // relative to the test root
    };
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", "home/Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"", "home/Рабочий стол"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", "home/Desktop"},
        {"# XDG_DESKTOP_DIR=\"$HOME/Commented\"", "home/Desktop"},
        {"XDG_DESKTOP_DIR=\"relative/desk\"", "home/Desktop"},
    };
    for (const Case& c : cases) {
        // Each case rewrites the whole file, so only the current case's desktop line is present.
        testenv::WriteFileText(temp_ / "home/.config/user-dirs.dirs",
                               std::string("XDG_MUSIC_DIR=\"$HOME/Music\"\n") + c.line + "\n");
        EXPECT_EQ(plat::GetSpecialFolder(SpecialFolder::Desktop), temp_.path() / c.expected)
            << c.line;
    }
    // An absolute value is taken as written rather than placed below home, and DesktopDirectory
    // reads the same entry as Desktop.
    const fs::path absolute = temp_ / "elsewhere" / "desk";
    testenv::WriteFileText(temp_ / "home/.config/user-dirs.dirs",
                           "XDG_DESKTOP_DIR=\"" + absolute.string() + "\"\n");
    EXPECT_EQ(plat::GetSpecialFolder(SpecialFolder::DesktopDirectory), absolute);
}

// The list keeps the file's order. A CRLF ending, a backslash-escaped space and a last line
// without a newline are all read. A bare $HOME gives home itself here, unlike the desktop
// fallback. The relative, unquoted and non-XDG entries are dropped, which leaves six of nine
// lines.
TEST_F(FoldersTest, UserDirsNameEveryFolderOfTheFile) {
    const fs::path absolute = temp_ / "srv" / "media";
    testenv::WriteFileText(temp_ / "home/.config/user-dirs.dirs",
                           "# written by xdg-user-dirs-update\n"
                           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\r\n"
                           "XDG_DOWNLOAD_DIR=\"$HOME/My\\ Downloads\"\n"
                           "XDG_MUSIC_DIR=\"" +
                               absolute.string() +
                               "\"\n"
                               "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
                               "XDG_TEMPLATES_DIR=\"relative/templates\"\n"
                               "XDG_VIDEOS_DIR=$HOME/Unquoted\n"
                               "MY_PICTURES_DIR=\"$HOME/NotXdg\"\n"
                               "XDG_PICTURES_DIR=\"$HOME/Bilder\"");
    const std::vector<fs::path> expected = {
        temp_ / "home/Desktop", temp_ / "home/Dokumente", temp_ / "home/My Downloads", absolute,
        temp_ / "home",         temp_ / "home/Bilder"};
    EXPECT_EQ(plat::UserDirsFolders(), expected);

    // Without the file the list is empty, with no defaults filled in.
    fs::remove(temp_ / "home/.config/user-dirs.dirs");
    EXPECT_TRUE(plat::UserDirsFolders().empty());
}

// Ids absent from the table, negative or large ones included, give an empty result rather than a
// folder.
TEST(Folders, NumbersMapToFolders) {
    EXPECT_EQ(plat::SpecialFolderFromId(0x00), SpecialFolder::Desktop);
    EXPECT_EQ(plat::SpecialFolderFromId(0x10), SpecialFolder::DesktopDirectory);
    EXPECT_EQ(plat::SpecialFolderFromId(0x17), SpecialFolder::CommonPrograms);
    EXPECT_EQ(plat::SpecialFolderFromId(0x19), SpecialFolder::CommonDesktopDirectory);
    for (int unknown : {-1, 0x05, 0x14, 0x1001})
        EXPECT_FALSE(plat::SpecialFolderFromId(unknown)) << unknown;
}

// With no fixture the root is not redirected, so ProgramFiles is the real /opt.
TEST(Folders, RealFoldersAreAbsolute) {
    for (SpecialFolder folder : {SpecialFolder::Desktop, SpecialFolder::StartMenu,
                                 SpecialFolder::ProgramFiles, SpecialFolder::Temp})
        EXPECT_TRUE(plat::GetSpecialFolder(folder).is_absolute());
    EXPECT_EQ(plat::GetSpecialFolder(SpecialFolder::ProgramFiles), "/opt");
}

}  // namespace
