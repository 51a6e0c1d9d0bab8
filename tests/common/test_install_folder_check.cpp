// Which folders a record from the launcher may make an installation of.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/install_folder_check.h"
#include "platform/files/folders.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using Problem = InstallFolderProblem;

// The cases treat the first list as home folders and the second as special folders. Bob's home is
// given with a trailing slash, so the check has to match it without one.
const InstallFolderLimits kLimits = {
    {"/home/alice", "/srv/homes/bob/"},
    {"/home/alice/Desktop", "/home/alice/.local/share/applications", "/opt"},
};

// Only the text is judged here; nothing on disk is read. Several cases show which check wins.
// "/opt" is in the special list but reports TopLevel. "/srv/homes" is refused as a home because a
// listed home lies inside it. "/home/alice2" passes because only whole path components count as
// lying under "/home/alice".
TEST(InstallFolderCheck, TextsOfHostileAndOrdinaryFolders) {
    const struct {
        std::string folder;
        Problem expected;
    } cases[] = {
        {"/opt/Demo Game", Problem::None},
        {"/home/alice/Games/Demo", Problem::None},
        {"/srv/games/demo", Problem::None},
        {"/usr2/demo", Problem::None},  // a name that only starts like a system tree
        {"/home/alice2/Demo", Problem::None},
        {"", Problem::Empty},
        {"/", Problem::TopLevel},
        {"/opt", Problem::TopLevel},
        {"/home", Problem::TopLevel},
        {"/Demo", Problem::TopLevel},
        {"/usr/local", Problem::SystemFolder},
        {"/usr/share/games/demo", Problem::SystemFolder},
        {"/etc/ssh", Problem::SystemFolder},
        {"/var/lib/dpkg", Problem::SystemFolder},
        {"/lib64/demo", Problem::SystemFolder},
        {"/home/alice", Problem::HomeFolder},
        {"/srv/homes/bob", Problem::HomeFolder},  // the limit was given with a trailing slash
        {"/srv/homes", Problem::HomeFolder},      // holds bob's home
        {"/home/alice/Desktop", Problem::SpecialFolder},
        {"/home/alice/.local", Problem::SpecialFolder},  // holds the menu folder
        {"/opt/../etc", Problem::ParentStep},
        {"/opt/Demo/..", Problem::ParentStep},
        {"/opt/./Demo", Problem::NotNormal},
        {"/opt//Demo", Problem::NotNormal},
        {"/opt/Demo/", Problem::NotNormal},
        {"opt/Demo", Problem::NotAbsolute},
        {"~/Demo", Problem::NotAbsolute},
        {"/opt/Demo\nExec=evil", Problem::ControlCharacter},
        {"/opt/Demo\\Game", Problem::Backslash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const Problem problem = CheckInstallFolderText(c.folder, kLimits);
        EXPECT_EQ(problem, c.expected);
        // Every refusal must produce a message that names the installation folder; the rest of the
        // wording is free.
        if (problem != Problem::None) {
            EXPECT_NE(DescribeInstallFolderProblem(problem, c.folder).find("installation folder"),
                      std::string::npos);
        }
    }
}

// CheckInstallFolder also walks the path on disk and puts the deciding path in where. That is the
// folder itself when it exists, its deepest existing parent when it does not, or the component
// that is a link or a file.
TEST(InstallFolderCheck, NamesOnTheWayAreLookedAtOnDisk) {
    testenv::TempDir temp;
    // The temporary folder is made canonical so that a link in its own path is not reported as
    // Link in every case.
    const std::string base = fs::canonical(temp.path()).string();
    fs::create_directories(base + "/games/Existing");
    fs::create_directory_symlink(base + "/games", base + "/alias");
    // The folder named here is itself a link, so it is refused at the link, and where names the
    // link rather than anything behind it.
    fs::create_directory_symlink("/etc", base + "/games/etc-link");
    testenv::WriteFileText(base + "/games/file", "x");

    const struct {
        std::string folder;
        Problem expected;
        std::string where;
    } cases[] = {
        {base + "/games/Existing", Problem::None, base + "/games/Existing"},
        {base + "/games/New/Deeper", Problem::None, base + "/games"},
        {base + "/alias/Existing", Problem::Link, base + "/alias"},
        {base + "/games/etc-link", Problem::Link, base + "/games/etc-link"},
        {base + "/games/file/Demo", Problem::NotFolder, base + "/games/file"},
        {base + "/games/../alias", Problem::ParentStep, ""},  // refused before the disk is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string where;
        // With empty limits, only the text rules and the disk walk can refuse a folder.
        EXPECT_EQ(CheckInstallFolder(c.folder, {}, &where), c.expected);
        EXPECT_EQ(where, c.where);
    }
}

// Special-folder lookups are pointed at the temporary folder, so the machine's limits come from a
// profile the test writes. TearDown resets the lookup with an empty path.
class MachineLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetFolderRootForTests(temp_.path()); }
    void TearDown() override { plat::SetFolderRootForTests({}); }
    testenv::TempDir temp_;
};

TEST_F(MachineLimitsTest, CoverTheSpecialFoldersAndTheNamedHomes) {
    // The user's folder list has one entry relative to $HOME and one absolute entry; the cases
    // below expect both to become special folders.
    testenv::WriteFileText(temp_ / "home" / ".config" / "user-dirs.dirs",
                           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"/srv/music\"\n");
    // "/home/carol" is named as an extra home, so its Desktop, .config and .local/share are also
    // refused, while "/home/carol/Games/Demo" inside it stays free.
    const InstallFolderLimits limits = MachineInstallFolderLimits({"/home/carol"});
    auto special = [](plat::SpecialFolder folder) {
        return plat::GetSpecialFolder(folder).string();
    };
    const struct {
        std::string folder;
        Problem expected;
    } cases[] = {
        {special(plat::SpecialFolder::ProgramFiles), Problem::SpecialFolder},
        {special(plat::SpecialFolder::Programs), Problem::SpecialFolder},
        {special(plat::SpecialFolder::CommonPrograms), Problem::SpecialFolder},
        {special(plat::SpecialFolder::CommonAppData), Problem::SpecialFolder},
        {special(plat::SpecialFolder::Temp), Problem::SpecialFolder},
        {special(plat::SpecialFolder::Profile), Problem::HomeFolder},
        {"/home/carol", Problem::HomeFolder},
        {"/home/carol/Desktop", Problem::SpecialFolder},
        {"/home/carol/.config", Problem::SpecialFolder},
        {"/home/carol/.local/share", Problem::SpecialFolder},
        {"/home/carol/Games/Demo", Problem::None},
        // The folders of this user's user-dirs.dirs, and those holding one; inside them is free.
        {special(plat::SpecialFolder::Profile) + "/Dokumente", Problem::SpecialFolder},
        {"/srv/music", Problem::SpecialFolder},
        {"/srv/music/Demo Game", Problem::None},
        {special(plat::SpecialFolder::Profile) + "/Dokumente/Demo Game", Problem::None},
        {special(plat::SpecialFolder::ProgramFiles) + "/Demo Game", Problem::None},
        {special(plat::SpecialFolder::LocalAppData) + "/Demo Game", Problem::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(CheckInstallFolderText(c.folder, limits), c.expected);
    }
}

}  // namespace
