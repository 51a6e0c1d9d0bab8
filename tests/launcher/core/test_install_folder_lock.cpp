// One launcher at a time updates an install folder, whoever runs it and whichever path it took.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/core/install_folder_lock.h"
#include "tests/support/other_user.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using plat::FolderLockState;

auto* const sandbox = ::testing::AddGlobalTestEnvironment(new testenv::SandboxEnvironment);

// Every path that reaches the folder meets its lock; other folders, also those whose names differ
// only in letter case, have their own.
TEST(InstallFolderLock, EveryPathToTheFolderMeetsOneLock) {
    testenv::TempDir dir;
    const fs::path real = dir.path() / "disk" / "game";
    fs::create_directories(real);
    fs::create_directories(dir.path() / "disk" / "Game");
    fs::create_directories(dir.path() / "disk" / "game2");
    fs::create_directory_symlink(dir.path() / "disk", dir.path() / "alias");
    fs::create_directory_symlink(real, dir.path() / "game-link");
    const plat::FolderLock held = TakeInstallFolderLock(real.string());
    ASSERT_TRUE(held.IsTaken()) << held.Problem();
    const struct {
        std::string path;
        FolderLockState state;
    } cases[] = {
        {real.string() + "/", FolderLockState::Held},
        {(dir.path() / "disk" / "." / "game" / "").string(), FolderLockState::Held},
        {(dir.path() / "disk" / "game2" / ".." / "game").string(), FolderLockState::Held},
        {(dir.path() / "alias" / "game").string(), FolderLockState::Held},
        {(dir.path() / "game-link").string(), FolderLockState::Held},
        {(dir.path() / "disk" / "game2").string(), FolderLockState::Taken},
        {(dir.path() / "disk" / "Game").string(), FolderLockState::Taken},
        {(dir.path() / "alias" / "missing").string(), FolderLockState::Unavailable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeInstallFolderLock(c.path).State(), c.state) << c.path;
}

TEST(InstallFolderLock, HeldLockRefusesASecondTakerUntilReleased) {
    testenv::TempDir dir;
    const std::string folder = (dir.path() / "game").string();
    fs::create_directories(folder);
    plat::FolderLock first = TakeInstallFolderLock(folder);
    ASSERT_TRUE(first.IsTaken()) << first.Problem();
    EXPECT_EQ(TakeInstallFolderLock(folder).State(), FolderLockState::Held);
    first.Release();
    EXPECT_TRUE(TakeInstallFolderLock(folder).IsTaken());
    // Moved, the lock stays held.
    plat::FolderLock moved = TakeInstallFolderLock(folder);
    plat::FolderLock holder = std::move(moved);
    EXPECT_EQ(TakeInstallFolderLock(folder).State(), FolderLockState::Held);
}

// The lock is the folder's, not the path's: after a rename the folder keeps it under its new
// name, and a new folder at the old path is free.
TEST(InstallFolderLock, ANewFolderAtTheOldPathAfterARenameIsAnotherLock) {
    testenv::TempDir dir;
    const fs::path folder = dir.path() / "game";
    fs::create_directories(folder);
    const plat::FolderLock held = TakeInstallFolderLock(folder.string());
    ASSERT_TRUE(held.IsTaken()) << held.Problem();
    fs::rename(folder, dir.path() / "game-old");
    fs::create_directories(folder);
    EXPECT_TRUE(TakeInstallFolderLock(folder.string()).IsTaken());
    EXPECT_EQ(TakeInstallFolderLock((dir.path() / "game-old").string()).State(),
              FolderLockState::Held);
}

// Launchers of different users on one folder exclude each other, whichever came first.
TEST(InstallFolderLock, LaunchersOfDifferentUsersExcludeEachOther) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to run a process as another user";
    testenv::TempDir dir;
    const fs::path folder = dir.path() / "game";
    fs::create_directories(folder);
    // The other user reaches the folder but may not write it, as a player of a shared game.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    const std::string path = folder.string();

    {
        const plat::FolderLock ours = TakeInstallFolderLock(path);
        ASSERT_TRUE(ours.IsTaken()) << ours.Problem();
        testenv::OtherUserProcess other(
            [path] { return int(TakeInstallFolderLock(path).State()); });
        EXPECT_EQ(other.Result(), int(FolderLockState::Held));
    }
    {
        testenv::OtherUserProcess other([path] {
            // Kept until the process ends.
            static plat::FolderLock theirs;
            theirs = TakeInstallFolderLock(path);
            return int(theirs.State());
        });
        ASSERT_EQ(other.Result(), int(FolderLockState::Taken));
        EXPECT_EQ(TakeInstallFolderLock(path).State(), FolderLockState::Held);
    }
    // Their process ended, and the lock with it.
    EXPECT_TRUE(TakeInstallFolderLock(path).IsTaken());
}

}  // namespace
