// Listing a folder without following links: each name with what it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/files/folder_listing.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, plat::FolderEntryKind> Listed(const fs::path& folder, bool follow, bool* ok) {
    std::vector<plat::FolderEntry> entries;
    *ok = plat::ListFolder(folder.string(), follow, entries);
    std::map<std::string, plat::FolderEntryKind> kinds;
    for (const plat::FolderEntry& entry : entries)
        kinds[entry.name] = entry.kind;
    return kinds;
}

TEST(FolderListing, NamesAndKindsWithoutFollowingLinks) {
    testenv::TempDir temp;
    const fs::path folder = temp / "f";
    fs::create_directories(folder / "Sub");
    testenv::WriteFileText(folder / "File.txt", "x");
    fs::create_symlink(folder / "File.txt", folder / "to-file");
    fs::create_directory_symlink(folder / "Sub", folder / "to-folder");
    fs::create_symlink(folder / "gone", folder / "dangling");
    bool ok = false;
    const auto kinds = Listed(folder, false, &ok);
    ASSERT_TRUE(ok);
    const std::map<std::string, plat::FolderEntryKind> expected = {
        {"File.txt", plat::FolderEntryKind::File}, {"Sub", plat::FolderEntryKind::Folder},
        {"to-file", plat::FolderEntryKind::Link},  {"to-folder", plat::FolderEntryKind::Link},
        {"dangling", plat::FolderEntryKind::Link},
    };
    EXPECT_EQ(kinds, expected);
}

TEST(FolderListing, LinkAtTheFolderNameIsFollowedOnlyWhenAsked) {
    testenv::TempDir temp;
    fs::create_directories(temp / "real");
    testenv::WriteFileText(temp / "real" / "a", "x");
    fs::create_directory_symlink(temp / "real", temp / "alias");
    testenv::WriteFileText(temp / "plain", "x");
    struct Case {
        const char* name;
        bool follow;
        bool ok;
    };
    const Case cases[] = {
        {"real", false, true},  {"alias", true, true},    {"alias", false, false},
        {"plain", true, false}, {"missing", true, false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const auto kinds = Listed(temp / c.name, c.follow, &ok);
        EXPECT_EQ(ok, c.ok) << c.name << " follow " << c.follow;
        EXPECT_EQ(kinds.contains("a"), c.ok) << c.name;
    }
}

}  // namespace
