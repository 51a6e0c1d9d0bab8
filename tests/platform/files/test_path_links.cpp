// Walking a path name by name without following links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/path_links.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using Outcome = plat::PathWalkOutcome;

// The walk goes name by name and stops at the first link or non-folder, reporting that name in at.
// When a name is missing it stops at the last existing folder with NoLink and exists false. For
// example, real/new/deeper stops at base/real because new does not exist yet. Repeated slashes are
// collapsed in at.
TEST(PathLinks, StopsAtTheFirstLinkOrNonFolder) {
    testenv::TempDir temp;
    // The temporary folder itself may lie below a link on some systems; walk from its real path.
    const std::string base = fs::canonical(temp.path()).string();
    fs::create_directories(base + "/real/inner");
    fs::create_directory_symlink(base + "/real", base + "/alias");
    fs::create_symlink(base + "/nowhere", base + "/real/dangling");
    // A link to the root is refused like any other, so walking on through it never reaches /etc.
    fs::create_directory_symlink("/", base + "/real/to-root");
    testenv::WriteFileText(base + "/real/file", "x");

    const struct {
        const char* what;
        std::string path;
        Outcome outcome;
        std::string at;
        bool exists;
    } cases[] = {
        {"an existing tree", base + "/real/inner", Outcome::NoLink, base + "/real/inner", true},
        {"doubled slashes", base + "//real///inner", Outcome::NoLink, base + "/real/inner", true},
        {"the root", "/", Outcome::NoLink, "/", true},
        {"a folder still to create", base + "/real/new/deeper", Outcome::NoLink, base + "/real",
         false},
        {"a link on the way", base + "/alias/inner", Outcome::Link, base + "/alias", false},
        {"a link as the last name", base + "/alias", Outcome::Link, base + "/alias", false},
        {"a dangling link", base + "/real/dangling/x", Outcome::Link, base + "/real/dangling",
         false},
        {"a link to the root", base + "/real/to-root/etc", Outcome::Link, base + "/real/to-root",
         false},
        {"a file on the way", base + "/real/file/x", Outcome::NotFolder, base + "/real/file",
         false},
        {"a file as the last name", base + "/real/file", Outcome::NotFolder, base + "/real/file",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each walk is independent; SCOPED_TRACE names the case in any failure.
        const plat::PathWalk walk = plat::WalkPathWithoutLinks(c.path);
        EXPECT_EQ(walk.outcome, c.outcome);
        EXPECT_EQ(walk.at, c.at);
        EXPECT_EQ(walk.exists, c.exists);
    }
}

// The tree base/a/b exists, so the refusal of the dot and dot-dot paths comes from their form, not
// from a missing name. An empty or relative path is refused the same way, and each sets a nonzero
// systemError.
TEST(PathLinks, RefusesPathsThatAreNotAbsoluteAndPlain) {
    testenv::TempDir temp;
    const std::string base = fs::canonical(temp.path()).string();
    fs::create_directories(base + "/a/b");
    for (const std::string& path :
         {std::string(), std::string("relative/path"), base + "/a/../a/b", base + "/a/./b"}) {
        SCOPED_TRACE(path);
        const plat::PathWalk walk = plat::WalkPathWithoutLinks(path);
        EXPECT_EQ(walk.outcome, Outcome::Unreadable);
        EXPECT_NE(walk.systemError, 0);
    }
}

// Only root can run code as another user, so the test is skipped otherwise. The other user can
// look up locked itself through the 0755 folders above it. It cannot look inside locked (0700), so
// the name that cannot be examined is inner.
TEST(PathLinks, NameThatCannotBeExaminedIsReported) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to act as another user";
    testenv::TempDir temp;
    const std::string base = fs::canonical(temp.path()).string();
    fs::create_directories(base + "/open/locked/inner");
    fs::permissions(base, fs::perms(0755));
    fs::permissions(base + "/open", fs::perms(0755));
    fs::permissions(base + "/open/locked", fs::perms(0700));

    // The lambda runs in the other user's process, and its 1 or 0 comes back through Result.
    testenv::OtherUserProcess other([&] {
        const plat::PathWalk walk = plat::WalkPathWithoutLinks(base + "/open/locked/inner");
        // The failure must name the exact unreadable path and carry a system error, not just
        // report Unreadable.
        const bool named = walk.at == base + "/open/locked/inner" && walk.systemError != 0;
        return walk.outcome == Outcome::Unreadable && named ? 1 : 0;
    });
    EXPECT_EQ(other.Result(), 1);
}

}  // namespace
