// The kept folder handles of a run of files written below one root: each folder opened once,
// missing ones made, a link never followed, and a bounded number of descriptors.
#include "platform/files/folder_handle_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/replace_file.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

const uint8_t kBytes[] = {'n', 'e', 'w'};

}  // namespace

TEST(FolderHandleCache, OpensEachFolderOnceAndMakesTheMissingOnes) {
    testenv::TempDir temp;
    fs::create_directories(temp / "a");
    plat::FolderHandleCache folders(temp.path());
    std::string error;
    int failed = 0;
    // Many files into the same two folders, as a package writes them.
    for (int i = 0; i < 50; ++i) {
        plat::FileReplacement replacement;
        replacement.FoldersFrom(&folders);
        const fs::path relative = fs::path(i % 2 ? "a/b" : "a") / ("f" + std::to_string(i));
        ASSERT_TRUE(replacement.Begin(temp.path(), relative, error)) << error;
        ASSERT_TRUE(replacement.Write(kBytes, sizeof kBytes, error)) << error;
        ASSERT_TRUE(replacement.Commit(error)) << error;
        EXPECT_EQ(testenv::ReadFileText(temp / relative), "new");
    }
    // The root, "a" and "a/b" (made on the way).
    EXPECT_EQ(folders.Opened(), 3u);
    EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
    ASSERT_NE(folders.Open("a/b", error, failed), nullptr) << error;
    EXPECT_EQ(folders.Opened(), 3u);
}

TEST(FolderHandleCache, RefusesLinksAndDotDotAndKeepsAFolderItOpenedWhateverItsNameBecomes) {
    testenv::TempDir temp;
    fs::create_directories(temp / "root" / "real");
    fs::create_directories(temp / "outside");
    fs::create_directory_symlink(temp / "outside", temp / "root" / "link");
    testenv::WriteFileText(temp / "root" / "file", "a file, not a folder");
    plat::FolderHandleCache folders(temp / "root");
    std::string error;
    int failed = 0;
    for (const char* relative : {"link", "link/deeper", "real/../../outside", "file/x"}) {
        EXPECT_EQ(folders.Open(relative, error, failed), nullptr) << relative;
        EXPECT_FALSE(error.empty());
        EXPECT_NE(failed, 0);
    }
    // A folder already held stays that folder when a link takes its name: the file lands in it,
    // never in what the link names.
    ASSERT_NE(folders.Open("real", error, failed), nullptr) << error;
    fs::rename(temp / "root" / "real", temp / "root" / "moved");
    fs::create_directory_symlink(temp / "outside", temp / "root" / "real");
    plat::FileReplacement replacement;
    replacement.FoldersFrom(&folders);
    ASSERT_TRUE(replacement.Begin(temp / "root", "real/f.txt", error)) << error;
    ASSERT_TRUE(replacement.Write(kBytes, sizeof kBytes, error)) << error;
    ASSERT_TRUE(replacement.Commit(error)) << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "root" / "moved" / "f.txt"), "new");
    EXPECT_TRUE(fs::is_empty(temp / "outside"));
}

TEST(FolderHandleCache, HoldsABoundedNumberOfDescriptors) {
    testenv::TempDir temp;
    const size_t before = OpenDescriptors();
    {
        plat::FolderHandleCache folders(temp.path());
        std::string error;
        int failed = 0;
        const size_t count = 3 * plat::FolderHandleCache::kMaxHeld;
        for (size_t i = 0; i < count; ++i)
            ASSERT_NE(folders.Open("d" + std::to_string(i), error, failed), nullptr) << error;
        EXPECT_LE(OpenDescriptors(), before + plat::FolderHandleCache::kMaxHeld);
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(fs::is_directory(temp / ("d" + std::to_string(i))));
        // A handle handed out outlives its place in the cache.
        const auto held = folders.Open("kept", error, failed);
        ASSERT_NE(held, nullptr);
        for (size_t i = 0; i < count; ++i)
            folders.Open("e" + std::to_string(i), error, failed);
        EXPECT_EQ(fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(held->Descriptor())),
                  temp / "kept");
    }
    EXPECT_EQ(OpenDescriptors(), before);
}
