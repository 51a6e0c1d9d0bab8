// Browsing folders on a temporary tree: the order and choice of entries, moves by name and by
// typed path, new folders and their name checks, unreadable and huge folders.
#include "plain_controls/dialogs/folder_browse_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using plat::CFolderBrowseModel;
using plat::FolderBrowseStatus;

// Copies entry names in the model's own order, so tests compare what a user sees, order included.
std::vector<std::string> Names(const CFolderBrowseModel& model) {
    std::vector<std::string> names;
    for (const plat::FolderBrowseEntry& entry : model.Entries())
        names.push_back(entry.name);
    return names;
}

// root/ home/docs, home/.config, games/{b, A, file10, file2, File1, .hidden},
// games/readme.txt (a file), games/to_docs -> home/docs, games/to_file -> readme.txt,
// games/dangling -> nowhere.
class FolderTree : public testing::Test {
protected:
    // Builds one entry of each kind the listing must sort out: plain and hidden folders, names
    // differing only in case or number, a file, and links to a folder, to a file and to nothing.
    void SetUp() override {
        for (const char* folder : {"home/docs", "home/.config", "games/b", "games/A",
                                   "games/file10", "games/file2", "games/File1", "games/.hidden"})
            fs::create_directories(dir_ / folder);
        testenv::WriteFileText(dir_ / "games/readme.txt", "x");
        fs::create_directory_symlink(dir_ / "home/docs", dir_ / "games/to_docs");
        fs::create_symlink(dir_ / "games/readme.txt", dir_ / "games/to_file");
        fs::create_symlink(dir_ / "nowhere", dir_ / "games/dangling");
    }
    // Home points into the tree, so "~" never reaches the real user's home; hidden names stay out
    // unless asked for.
    CFolderBrowseModel Model(bool hidden = false) {
        CFolderBrowseModel::Options options;
        options.home = Path("home");
        options.showHidden = hidden;
        return CFolderBrowseModel(options);
    }
    // Expected folders compare as strings, so the model must report exactly this spelling: no
    // trailing slash and links left unresolved.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    testenv::TempDir dir_;
};

// The paths do not exist, so results come from the text alone. Slashes collapse, "." drops, and
// ".." removes the part before it but stops at the root. Relative or empty input gives "". For
// "/a/b/../../c/", b and then a go, leaving "/c"; "..b" is just a name.
TEST(FolderBrowseText, NormalPathsResolveDotsOnTheText) {
    struct Case {
        const char* path;
        const char* normal;
    } const cases[] = {
        {"/", "/"},
        {"/a/b/", "/a/b"},
        {"//a//b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"},
        {"/..", "/"},
        {"/a/../../..", "/"},
        {"/a/b/../../c/", "/c"},
        {"relative/x", ""},
        {"", ""},
        {"/a/..b/c..", "/a/..b/c.."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::NormalPathLexically(c.path), c.normal) << c.path;
}

// Digit runs compare by value and letters ignore case, with upper case first on a tie: "9" before
// "10", "a" before "B" before "b". "x007y" and "x7z" both hold 7, so y and z decide.
TEST(FolderBrowseText, NamesSortForPeople) {
    std::vector<std::string> names = {"file10", "b",      "File1", "a",     "file2",
                                      "B",      "x007y",  "x7z",   "Ärger", "zebra",
                                      "file02", "file1a", "10",    "9",     ""};
    // std::sort needs a strict weak order; with the byte fallback no two distinct names tie, so
    // the expected order is the only one.
    std::sort(names.begin(), names.end(), plat::NaturalLess);
    // Equal values ("file2", "file02") fall back to their bytes; letters beyond ASCII sort
    // after the ASCII ones.
    const std::vector<std::string> expected = {"",       "9",     "10",     "a",      "B",
                                               "b",      "File1", "file1a", "file02", "file2",
                                               "file10", "x007y", "x7z",    "zebra",  "Ärger"};
    EXPECT_EQ(names, expected);
}

// A valid name is one path part: not empty, not "." or "..", no slash, no NUL, and at most
// kMaxNameBytes bytes, tested on both sides of that limit. The NUL case passes length 6 so the
// string keeps the byte.
TEST(FolderBrowseText, NewFolderNamesMustBeOnePlainName) {
    struct Case {
        std::string name;
        bool ok;
    } const cases[] = {
        {"Games", true},
        {"My Game 2", true},
        {".hidden", true},
        {"...", true},
        {std::string(CFolderBrowseModel::kMaxNameBytes, 'n'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {"trail/", false},
        {std::string("nul\0in", 6), false},
        {std::string(CFolderBrowseModel::kMaxNameBytes + 1, 'n'), false},
    };
    for (const Case& c : cases) {
        const plat::FolderBrowseResult result = plat::CheckNewFolderName(c.name);
        EXPECT_EQ(result.Ok(), c.ok) << c.name;
        // Refusals must carry kBadName and a message for the user.
        if (!c.ok) {
            EXPECT_EQ(result.status, FolderBrowseStatus::kBadName) << c.name;
            EXPECT_FALSE(result.message.empty()) << c.name;
        }
    }
}

// Files, the link to a file, the dangling link and .hidden are left out; to_docs is listed,
// flagged as a link, and sorts last at index 5.
TEST_F(FolderTree, ListsSubfoldersAndLinksToFoldersSorted) {
    CFolderBrowseModel model = Model();
    model.Start(Path("games"));
    EXPECT_EQ(model.Current(), Path("games"));
    const std::vector<std::string> shown = {"A", "b", "File1", "file2", "file10", "to_docs"};
    EXPECT_EQ(Names(model), shown);
    EXPECT_TRUE(model.Entries()[5].isLink);
    EXPECT_FALSE(model.Entries()[0].isLink);
    EXPECT_TRUE(model.ListingNote().empty());
    EXPECT_FALSE(model.Truncated());

    // Showing hidden names relists the current folder without a new Start; only .hidden joins, as
    // .config is under home.
    model.SetShowHidden(true);
    EXPECT_EQ(Names(model).front(), ".hidden");
    EXPECT_EQ(model.Entries().size(), shown.size() + 1);
}

// Start walks up to the nearest existing folder. A missing tail drops, a path through a file stops
// at the file's folder, a folder link stays as typed, and an empty or relative start means home.
TEST_F(FolderTree, StartsAtTheNearestExistingFolder) {
    struct Case {
        std::string start;
        std::string shown;
    } const cases[] = {
        {Path("games/A"), Path("games/A")},
        {Path("games/A/not/yet"), Path("games/A")},
        {Path("games/readme.txt/x"), Path("games")},
        {Path("games/to_docs"), Path("games/to_docs")},
        {"", Path("home")},
        {"relative/path", Path("home")},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        CFolderBrowseModel model = Model();
        model.Start(c.start);
        EXPECT_EQ(model.Current(), c.shown) << c.start;
    }
}

TEST_F(FolderTree, MovesUpAndIntoEntries) {
    CFolderBrowseModel model = Model();
    model.Start(Path("games"));
    ASSERT_EQ(model.IndexOf("to_docs"), 5);
    ASSERT_TRUE(model.Open(5).Ok());
    EXPECT_EQ(model.Current(), Path("games/to_docs"));  // the link is entered, not resolved
    // Up gives the textual parent of games/to_docs, not the parent of home/docs.
    EXPECT_TRUE(model.Up());
    EXPECT_EQ(model.Current(), Path("games"));

    // An entry that vanished after the listing is an error, and the list is read again.
    fs::remove(dir_ / "games/b");
    // IndexOf still finds "b" because the listing predates the removal; afterwards it gives -1,
    // and index 99, past the end, fails too.
    const plat::FolderBrowseResult gone = model.Open(size_t(model.IndexOf("b")));
    EXPECT_EQ(gone.status, FolderBrowseStatus::kNotFound);
    EXPECT_EQ(model.Current(), Path("games"));
    EXPECT_EQ(model.IndexOf("b"), -1);
    EXPECT_FALSE(model.Open(99).Ok());

    model.Start("/");
    // At the root Up returns false and the folder stays "/".
    EXPECT_FALSE(model.Up());
    EXPECT_EQ(model.Current(), "/");
}

// Relative text starts from games and "~" from home; "~user" is not looked up. For "./A/../b/" the
// dots fold to games/b. Failures leave the folder unchanged, and a message is present exactly when
// the result is not Ok.
TEST_F(FolderTree, GoesToTypedPaths) {
    struct Case {
        std::string typed;
        FolderBrowseStatus status;
        std::string shown;  // the current folder afterwards
    } const cases[] = {
        {"~", FolderBrowseStatus::kOk, Path("home")},
        {"~/docs", FolderBrowseStatus::kOk, Path("home/docs")},
        {"~/docs/../.config", FolderBrowseStatus::kOk, Path("home/.config")},
        {"A", FolderBrowseStatus::kOk, Path("games/A")},
        {"./A/../b/", FolderBrowseStatus::kOk, Path("games/b")},
        {"..", FolderBrowseStatus::kOk, dir_.path().string()},
        {"../home/docs", FolderBrowseStatus::kOk, Path("home/docs")},
        {Path("home//docs/"), FolderBrowseStatus::kOk, Path("home/docs")},
        {"to_docs", FolderBrowseStatus::kOk, Path("games/to_docs")},
        {"~user", FolderBrowseStatus::kNotFound, Path("games")},
        {"missing", FolderBrowseStatus::kNotFound, Path("games")},
        {"dangling", FolderBrowseStatus::kNotFound, Path("games")},
        {"readme.txt", FolderBrowseStatus::kNotFolder, Path("games")},
        {"to_file", FolderBrowseStatus::kNotFolder, Path("games")},
        {"", FolderBrowseStatus::kNotFound, Path("games")},
    };
    for (const Case& c : cases) {
        CFolderBrowseModel model = Model();
        model.Start(Path("games"));
        const plat::FolderBrowseResult result = model.GoTo(c.typed);
        EXPECT_EQ(result.status, c.status) << c.typed;
        EXPECT_EQ(result.Ok(), result.message.empty()) << c.typed;
        EXPECT_EQ(model.Current(), c.shown) << c.typed;
    }
}

// Default options know no home, so "~" forms resolve to "" and going there fails without moving.
TEST_F(FolderTree, HomeUnknownLeavesTildeUnresolved) {
    CFolderBrowseModel model{CFolderBrowseModel::Options{}};
    model.Start(Path("games"));
    EXPECT_EQ(model.Resolve("~/docs"), "");
    EXPECT_FALSE(model.GoTo("~").Ok());
    EXPECT_EQ(model.Current(), Path("games"));
}

TEST_F(FolderTree, NewFolderIsCreatedAndListed) {
    CFolderBrowseModel model = Model();
    model.Start(Path("games"));
    ASSERT_TRUE(model.NewFolder("Zed 3").Ok());
    // symlink_status looks at the entry itself, so a link to a folder would not pass.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ / "games/Zed 3")));
    EXPECT_GE(model.IndexOf("Zed 3"), 0);
    // Only the bits the umask allows, never more than 0755.
    const fs::perms perms = fs::status(dir_ / "games/Zed 3").permissions();
    EXPECT_EQ(perms & ~fs::perms(0755), fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_all, fs::perms::none);
}

// Any taken name gives kExists, whatever it names, even a link to nothing. A name that is not one
// part gives kBadName, so "x/y" creates no x.
TEST_F(FolderTree, NewFolderRefusesTakenNamesAndLinks) {
    CFolderBrowseModel model = Model();
    model.Start(Path("games"));
    struct Case {
        const char* name;
        FolderBrowseStatus status;
    } const cases[] = {
        {"A", FolderBrowseStatus::kExists},       {"readme.txt", FolderBrowseStatus::kExists},
        {"to_docs", FolderBrowseStatus::kExists}, {"dangling", FolderBrowseStatus::kExists},
        {"..", FolderBrowseStatus::kBadName},     {"x/y", FolderBrowseStatus::kBadName},
    };
    for (const Case& c : cases) {
        const plat::FolderBrowseResult result = model.NewFolder(c.name);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_FALSE(result.message.empty()) << c.name;
    }
    // The planted link's target was not made through it.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_FALSE(fs::exists(dir_ / "games/x"));
}

// The current folder is deleted after Start; creating inside it fails with kFailed, and the
// message names the new folder.
TEST_F(FolderTree, NewFolderInAFolderThatVanishedFails) {
    CFolderBrowseModel model = Model();
    model.Start(Path("games/A"));
    fs::remove(dir_ / "games/A");
    const plat::FolderBrowseResult result = model.NewFolder("new");
    EXPECT_EQ(result.status, FolderBrowseStatus::kFailed);
    EXPECT_NE(result.message.find("new"), std::string::npos);
}

TEST_F(FolderTree, UnreadableFolderListsNothingAndSaysWhy) {
    // locked gets no rights at all, and the tree root opens to 0755 so another user can reach it.
    fs::create_directories(dir_ / "locked/inner");
    fs::permissions(dir_ / "locked", fs::perms::none);
    fs::permissions(dir_.path(), fs::perms(0755));
    const std::string locked = Path("locked");
    // Returns 0 when every check holds and a distinct code for each failed check, so one number
    // reports the outcome through Result().
    auto look = [locked] {
        CFolderBrowseModel model{CFolderBrowseModel::Options{}};
        model.Start(locked);
        if (model.Current() != locked)
            return 1;
        if (!model.Entries().empty())
            return 2;
        return model.ListingNote().find("Permission denied") != std::string::npos ? 0 : 3;
    };
    // Where possible the check runs as another user. Otherwise, if locked/inner is still visible,
    // this user ignores missing rights and the test is skipped.
    if (testenv::OtherUserProcess::Possible()) {
        testenv::OtherUserProcess nobody(look);
        EXPECT_EQ(nobody.Result(), 0);
        return;
    }
    if (fs::exists(dir_ / "locked/inner"))
        GTEST_SKIP() << "this user reads folders without rights";
    EXPECT_EQ(look(), 0);
}

// The folder holds 10 names, 4 of them folders. maxEntries caps the folders kept, and
// maxNamesLooked caps the names read, files included. Filling 4 of 4 is no truncation but 3 is.
// Reading all 10 names is complete; stopping at 9 counts as truncated even if the unread name is a
// file.
TEST_F(FolderTree, ListingStopsAtItsCapsAndSaysSo) {
    // 4 folders and 6 files in one folder.
    fs::create_directory(dir_ / "wide");
    for (int i = 0; i < 4; ++i)
        fs::create_directory(dir_ / ("wide/d" + std::to_string(i)));
    for (int i = 0; i < 6; ++i)
        testenv::WriteFileText(dir_ / ("wide/f" + std::to_string(i)), "");
    struct Case {
        size_t maxEntries;
        size_t maxNames;
        size_t shown;
        bool truncated;
    } const cases[] = {
        {4, 100, 4, false},  // exactly full: nothing left out
        {3, 100, 3, true},
        {100, 10, 4, false},  // every name looked at
        {100, 9, 0, true},    // at most 4 of the 9 can be folders; which depends on the order
    };
    for (const Case& c : cases) {
        CFolderBrowseModel::Options options;
        options.maxEntries = c.maxEntries;
        options.maxNamesLooked = c.maxNames;
        CFolderBrowseModel model(options);
        model.Start(Path("wide"));
        EXPECT_EQ(model.Truncated(), c.truncated) << c.maxEntries << " " << c.maxNames;
        EXPECT_EQ(model.ListingNote().empty(), !c.truncated) << c.maxEntries << " " << c.maxNames;
        // How many folders fall in the first 9 names depends on directory order, so only the bound
        // is checked.
        if (c.shown > 0)
            EXPECT_EQ(model.Entries().size(), c.shown) << c.maxEntries << " " << c.maxNames;
        else
            EXPECT_LE(model.Entries().size(), 4u);
    }
}

// Thousands of folders are made and removed in memory where the system has a memory file system:
// on a busy disk their removal alone takes many seconds.
class MemoryFolder {
public:
    // A random suffix keeps runs apart in the shared /dev/shm. If the name is taken or there is no
    // /dev/shm, the folder goes on disk in a TempDir.
    MemoryFolder() {
        const fs::path shm = "/dev/shm";
        if (fs::is_directory(shm)) {
            path_ = shm / ("launcher-test-huge-" + std::to_string(std::random_device{}()));
            if (fs::create_directory(path_))
                return;
        }
        disk_ = std::make_unique<testenv::TempDir>();
        path_ = disk_->path() / "huge";
        fs::create_directory(path_);
    }
    // Removes only a /dev/shm folder; one on disk lies inside disk_ and is left to it. The error
    // code keeps a failure from throwing out of the destructor.
    ~MemoryFolder() {
        std::error_code ignored;
        if (!disk_)
            fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    // Set only in the on-disk case, which is how the destructor tells the two cases apart.
    std::unique_ptr<testenv::TempDir> disk_;
    fs::path path_;
};

// Makes 25 folders more than the default cap. The listing must stop at exactly kMaxEntries, name
// that number in its note, and keep its entries in natural order.
TEST(FolderBrowseHuge, ShowsTheCapSortedAndSaysSo) {
    MemoryFolder huge;
    const size_t count = CFolderBrowseModel::kMaxEntries + 25;
    for (size_t i = 0; i < count; ++i)
        fs::create_directory(huge.Path() / ("n" + std::to_string(i)));
    CFolderBrowseModel model{CFolderBrowseModel::Options{}};
    model.Start(huge.Path().string());
    EXPECT_TRUE(model.Truncated());
    EXPECT_EQ(model.Entries().size(), CFolderBrowseModel::kMaxEntries);
    EXPECT_NE(model.ListingNote().find(std::to_string(CFolderBrowseModel::kMaxEntries)),
              std::string::npos);
    EXPECT_TRUE(std::is_sorted(
        model.Entries().begin(), model.Entries().end(),
        [](const auto& a, const auto& b) { return plat::NaturalLess(a.name, b.name); }));
}

}  // namespace
