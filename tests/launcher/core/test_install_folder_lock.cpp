// One launcher at a time updates an install folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "launcher/core/install_folder_lock.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"

namespace {

auto* const sandbox = ::testing::AddGlobalTestEnvironment(new testenv::SandboxEnvironment);

TEST(InstallFolderLock, EverySpellingOfAFolderNamesOneLock) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/games/demo", "/games/demo/", true},         {"/games/demo", "/games/./demo//", true},
        {"/games/demo", "/games/other/../demo", true}, {"/games/demo", "/games/demo2", false},
        {"/games/demo", "/games/Demo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallFolderLockName(c.a) == InstallFolderLockName(c.b), c.same)
            << c.a << " / " << c.b;
}

TEST(InstallFolderLock, HeldLockRefusesASecondTakerUntilReleased) {
    testenv::TempDir dir;
    const std::string folder = (dir.path() / "game").string();
    std::optional<plat::NamedMutex> first = TakeInstallFolderLock(folder);
    ASSERT_TRUE(first);
    EXPECT_FALSE(TakeInstallFolderLock(folder + "/"));
    EXPECT_TRUE(TakeInstallFolderLock(folder + "-other"));
    first.reset();
    EXPECT_TRUE(TakeInstallFolderLock(folder));
}

// A folder reached through a link on its way, or named by a link, is the same folder.
TEST(InstallFolderLock, AFolderReachedThroughALinkTakesTheSameLock) {
    testenv::TempDir dir;
    const std::filesystem::path real = dir.path() / "disk" / "game";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(dir.path() / "disk", dir.path() / "alias");
    std::filesystem::create_directory_symlink(real, dir.path() / "game-link");
    std::optional<plat::NamedMutex> held = TakeInstallFolderLock(real.string());
    ASSERT_TRUE(held);
    for (const std::filesystem::path& other :
         {dir.path() / "alias" / "game", dir.path() / "game-link", dir.path() / "alias/game/"})
        EXPECT_FALSE(TakeInstallFolderLock(other.string())) << other;
    EXPECT_TRUE(TakeInstallFolderLock((dir.path() / "alias" / "other").string()));
}

}  // namespace
