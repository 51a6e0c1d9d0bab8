// Whole-file replacement for the tools: all or nothing, never through a link, modes kept.
#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

const uint8_t kNew[] = {'n', 'e', 'w'};

size_t EntriesIn(const fs::path& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

}  // namespace

TEST(ReplaceFile, KeepsTheModeAndReplacesALinkInsteadOfFollowingIt) {
    testenv::TempDir temp;
    testenv::WriteFileText(temp / "tool", "old");
    fs::permissions(temp / "tool", fs::perms(0750));
    std::string error;
    ASSERT_TRUE(plat::ReplaceFileAtomically(temp / "tool", kNew, sizeof kNew, error)) << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "tool"), "new");
    EXPECT_EQ(fs::status(temp / "tool").permissions(), fs::perms(0750));

    testenv::WriteFileText(temp / "victim", "precious");
    fs::create_symlink(temp / "victim", temp / "link");
    ASSERT_TRUE(plat::ReplaceFileAtomically(temp / "link", kNew, sizeof kNew, error)) << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(temp / "link"));
    EXPECT_EQ(EntriesIn(temp.path()), 3u);

    // A failed replacement leaves the target and no temporary file.
    fs::create_directories(temp / "folder" / "inside");
    EXPECT_FALSE(plat::ReplaceFileAtomically(temp / "folder", kNew, sizeof kNew, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(temp / "folder" / "inside"));
    EXPECT_EQ(EntriesIn(temp.path()), 4u);
}

TEST(ReplaceFile, BelowARootNeverLeavesItThroughALinkOrDotDot) {
    testenv::TempDir temp;
    fs::create_directories(temp / "root");
    fs::create_directories(temp / "outside");
    fs::create_directory_symlink(temp / "outside", temp / "root" / "sub");
    std::string error;
    for (const char* relative : {"sub/f.txt", "a/../../outside/f.txt", "sub/deeper/f.txt"}) {
        EXPECT_FALSE(plat::ReplaceFileBelow(temp / "root", relative, kNew, sizeof kNew, error))
            << relative;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(EntriesIn(temp / "outside"), 0u);
    EXPECT_FALSE(plat::MakeFoldersBelow(temp / "root", "sub/x", error));

    ASSERT_TRUE(plat::ReplaceFileBelow(temp / "root", "a/b/f.txt", kNew, sizeof kNew, error))
        << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "root" / "a" / "b" / "f.txt"), "new");
    fs::create_directories(temp / "root" / "dir");
    EXPECT_FALSE(plat::ReplaceFileBelow(temp / "root", "dir", kNew, sizeof kNew, error));
    EXPECT_TRUE(fs::is_directory(temp / "root" / "dir"));
}
