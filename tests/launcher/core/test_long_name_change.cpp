// The pieces of the long-name change: where an installation may move, the player's preferences
// carried to a new short name, the migration list, the record of a move in progress and the
// request read back from the copy's command line.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/long_name_change.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Each destination is checked for the folder Game inside the temporary folder. An empty expected
// text means RenameDestinationProblem must return exactly "". Any other expected text only has to
// appear somewhere in the returned problem, so the rest of the wording may change. The "/sub/New"
// and "/tmp" cases fail because their parent is not the old folder's parent.
TEST(RenameDestination, OnlyAFreeNameBesideTheOldFolderIsTaken) {
    testenv::TempDir dir;
    const std::string base = dir.path().string();
    fs::create_directories(dir.path() / "Game");
    fs::create_directories(dir.path() / "Taken");
    // The destination Pointer is a link to a directory outside the test folder, and it must still
    // be reported as taken, the same as the real folder Taken.
    fs::create_directory_symlink("/etc", dir.path() / "Pointer");
    struct Case {
        std::string to;
        std::string expected;  // "" for a destination that is taken
    };
    const std::vector<Case> cases = {
        {base + "/New Game", ""},
        {base + "/Taken", "exists already"},
        {base + "/Pointer", "exists already"},
        {base + "/Game", "the new folder is the old one"},
        {base + "/sub/New", "is not beside"},
        {"/tmp/New Game", "is not beside"},
        {base + "/../New", "without \".\" or \"..\""},
        {base + "/New/", "without \".\" or \"..\""},
        {"New Game", "without \".\" or \"..\""},
        {base + "/..", "without \".\" or \"..\""},
    };
    for (const Case& c : cases) {
        const std::string problem = RenameDestinationProblem(base + "/Game", c.to);
        if (c.expected.empty())
            EXPECT_EQ(problem, "") << c.to;
        else
            EXPECT_NE(problem.find(c.expected), std::string::npos) << c.to << ": " << problem;
    }
}

// Builds <folder_>/<shortName>/preferences/prefs.cs for each short name. MovePreferences writes
// its reason for a refusal into why_, which the assertions print.
class Preferences : public ::testing::Test {
protected:
    void Put(const std::string& shortName, const std::string& text) {
        fs::create_directories(folder_ / shortName / "preferences");
        testenv::WriteFileText(folder_ / shortName / "preferences" / "prefs.cs", text);
    }
    std::string Read(const std::string& shortName) const {
        return testenv::ReadFileText(folder_ / shortName / "preferences" / "prefs.cs");
    }
    bool Has(const std::string& shortName) const {
        // symlink_status makes a prefs.cs that is itself a link count as present without following
        // it.
        return fs::exists(fs::symlink_status(folder_ / shortName / "preferences" / "prefs.cs"));
    }

    testenv::TempDir dir_;
    // Members are initialised in declaration order, so dir_ must stay above folder_, which is
    // built from it.
    fs::path folder_ = dir_.path() / "Game";
    std::string why_;
};

TEST_F(Preferences, MoveToTheCurrentShortNameReplacingWhatWasThere) {
    Put("Old", "old settings");
    Put("New", "fresh settings");
    // The arguments are the parent folder, the new short name, the old short name and the reason
    // out-parameter. An existing file under the new name is overwritten, and the old file is
    // removed.
    EXPECT_TRUE(MovePreferences(folder_.string(), "New", "Old", why_)) << why_;
    EXPECT_EQ(Read("New"), "old settings");
    EXPECT_FALSE(Has("Old"));
    // Nothing left to move is no failure.
    EXPECT_TRUE(MovePreferences(folder_.string(), "New", "Old", why_)) << why_;
    EXPECT_EQ(Read("New"), "old settings");
}

TEST_F(Preferences, TheSameShortNameKeepsItsFile) {
    Put("Game", "mine");
    // When the old and new short names are equal, the move succeeds without touching the file.
    EXPECT_TRUE(MovePreferences(folder_.string(), "Game", "Game", why_)) << why_;
    EXPECT_EQ(Read("Game"), "mine");
}

TEST_F(Preferences, LinksOnEitherSideAreNotFollowed) {
    const fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside / "preferences");
    testenv::WriteFileText(outside / "preferences" / "prefs.cs", "someone's");
    fs::create_directories(folder_);
    // A linked old folder holds nothing of ours.
    fs::create_directory_symlink(outside, folder_ / "Linked");
    // The link makes the old side count as empty. The call succeeds without creating a file under
    // the new name, and the file outside the folder is left alone.
    EXPECT_TRUE(MovePreferences(folder_.string(), "New", "Linked", why_)) << why_;
    EXPECT_FALSE(Has("New"));
    EXPECT_EQ(testenv::ReadFileText(outside / "preferences" / "prefs.cs"), "someone's");

    // A linked target folder is not written through; the old file stays.
    Put("Old", "old settings");
    fs::create_directory_symlink(outside, folder_ / "Target");
    // This time the call fails. The old file is kept, and the file behind the link is not
    // overwritten.
    EXPECT_FALSE(MovePreferences(folder_.string(), "Target", "Old", why_));
    EXPECT_EQ(Read("Old"), "old settings");
    EXPECT_EQ(testenv::ReadFileText(outside / "preferences" / "prefs.cs"), "someone's");

    // A preferences file that is a link is not read.
    fs::remove(folder_ / "Old" / "preferences" / "prefs.cs");
    fs::create_symlink(outside / "preferences" / "prefs.cs",
                       folder_ / "Old" / "preferences" / "prefs.cs");
    // A prefs.cs that is a link makes the call fail before anything is written under the new name.
    EXPECT_FALSE(MovePreferences(folder_.string(), "New", "Old", why_));
    EXPECT_FALSE(Has("New"));

    // Names that are no single name are refused.
    EXPECT_FALSE(MovePreferences(folder_.string(), "New", "../outside", why_));
}

// The <note/> element is ignored. Entry B is dropped because it has no regPath. iconName is
// optional and reads back as empty when absent. Entries A and C keep their document order.
TEST(Migrations, EntriesWithoutTheirNamesAreDroppedAndOrderIsKept) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<launcher><common><migrations>"
                             "<note/>"
                             "<migration><shortName>A</shortName><fullName>Game A</fullName>"
                             "<regPath>Software\\A</regPath><iconName>Icon A</iconName></migration>"
                             "<migration><shortName>B</shortName><fullName>Game B</fullName>"
                             "</migration>"
                             "<migration><shortName>C</shortName><fullName>Game C</fullName>"
                             "<regPath>Software\\C</regPath></migration>"
                             "</migrations></common></launcher>"),
              tinyxml2::XML_SUCCESS);
    const std::vector<MigrationEntry> list = LoadMigrations(document.RootElement());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].shortName, "A");
    EXPECT_EQ(list[0].iconName, "Icon A");
    EXPECT_EQ(list[1].regPath, "Software\\C");
    EXPECT_EQ(list[1].iconName, "");

    tinyxml2::XMLDocument none;
    ASSERT_EQ(none.Parse("<launcher><common/></launcher>"), tinyxml2::XML_SUCCESS);
    // A configuration without a migrations element gives an empty list, not an error.
    EXPECT_TRUE(LoadMigrations(none.RootElement()).empty());
    EXPECT_TRUE(IsInstalledLauncherProgram("LAUNCHER.exe"));
    EXPECT_FALSE(IsInstalledLauncherProgram("RNM0123456789ABCDEF.exe"));
}

TEST(PendingRename, ReadsBackOnlyAWellFormedRecord) {
    testenv::TempDir dir;
    const std::string folder = dir.path().string();
    std::string why;
    // The fields are the old folder, the old long name, the old registry path and the action id,
    // in that order.
    ASSERT_TRUE(
        WritePendingRename(folder, {"/home/p/Old Game", "Old Game", "Software\\Old", 17}, why))
        << why;
    const std::optional<PendingRename> back = ReadPendingRename(folder);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->oldFolder, "/home/p/Old Game");
    EXPECT_EQ(back->oldLongName, "Old Game");
    EXPECT_EQ(back->oldRegPath, "Software\\Old");
    EXPECT_EQ(back->actionId, 17u);
    EXPECT_TRUE(RemovePendingRename(folder));
    EXPECT_FALSE(ReadPendingRename(folder));

    // The record holds four lines, each ending in a newline: an absolute folder, a long name, a
    // registry path that may be empty, and a decimal id. Each text here breaks one of these rules
    // in turn: a relative folder, "..", a slash in the name, a non-numeric id, a missing final
    // newline, and an extra line.
    for (const char* text : {"relative\nName\n\n1\n", "/a/../b\nName\n\n1\n", "/a\nN/x\n\n1\n",
                             "/a\nName\n\nx\n", "/a\nName\n\n1", "/a\nName\n\n1\nmore\n"}) {
        testenv::WriteFileText(dir.path() / "rename.dat", text);
        EXPECT_FALSE(ReadPendingRename(folder)) << text;
    }
}

TEST(RenameRequestText, TheCopysArgumentReadsBackAsTheRequest) {
    // The sixth field, oldIconName, is empty here, so its round trip through the command line can
    // be checked.
    const RenameRequest request{
        L"/home/p/Old Game", L"/home/p/New Game", L"Old", L"Old Game", L"Software\\Old", L"", 42};
    const std::optional<LauncherArguments> arguments = SetLongNameArguments(request);
    ASSERT_TRUE(arguments);
    // The first argument is skipped. RenameModeArgument joins the rest into one text, and
    // RenameRequestFromModeArgument parses that text back into a request.
    const std::vector<std::wstring> values(arguments->begin() + 1, arguments->end());
    const std::optional<RenameRequest> back =
        RenameRequestFromModeArgument(RenameModeArgument(values));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->newFolder, request.newFolder);
    EXPECT_EQ(back->oldRegPath, request.oldRegPath);
    EXPECT_EQ(back->oldIconName, L"");
    EXPECT_EQ(back->actionId, 42u);
    // Every string field is quoted and the id is left bare. The first field of the request does
    // not appear in this text.
    EXPECT_EQ(RenameRequestText(request),
              L"\"/home/p/New Game\" \"Old\" \"Old Game\" \"Software\\Old\" \"\" 42");
    // A registry path with an empty name would end in a backslash before the closing quote.
    RenameRequest bad = request;
    bad.oldRegPath = L"Software\\";
    EXPECT_FALSE(SetLongNameArguments(bad));
}

}  // namespace
