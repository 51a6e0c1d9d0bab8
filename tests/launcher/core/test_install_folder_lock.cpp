// One launcher at a time updates an install folder.
#include <gtest/gtest.h>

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

}  // namespace
