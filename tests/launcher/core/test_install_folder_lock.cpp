// One launcher at a time updates an install folder, whoever runs it and whichever path it took.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/core/install_folder_lock.h"
#include "tests/support/other_user.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using plat::FolderLockState;

auto* const sandbox = testenv::SandboxEnvironment::Register();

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

// Launchers of different users who may write one folder (its owner and a member of its group)
// exclude each other, whichever came first.
TEST(InstallFolderLock, LaunchersOfDifferentUsersExcludeEachOther) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to run a process as another user";
    testenv::TempDir dir;
    const fs::path folder = dir.path() / "game";
    fs::create_directories(folder);
    fs::permissions(dir.path(), fs::perms(0755));
    // The other user's folder, shared with its group; root's lock file takes the folder's group.
    ASSERT_EQ(chown(folder.c_str(), testenv::kNobodyUid, testenv::kNobodyUid), 0);
    fs::permissions(folder, fs::perms(02775));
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

// A user who may only read the folder (a player of a shared installation, any local user) cannot
// hold the lock, so cannot keep the installation's launchers from updating; nor can something
// planted at the lock file's name make a launcher wait or follow it.
TEST(InstallFolderLock, OnlyThoseWhoMayWriteTheFolderCanHoldIt) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to run a process as another user";
    testenv::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path folder = dir.path() / "game";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    const std::string path = folder.string();
    for (const bool lockFileExists : {false, true}) {
        SCOPED_TRACE(lockFileExists ? "the lock file exists" : "no lock file yet");
        if (lockFileExists) {
            ASSERT_TRUE(TakeInstallFolderLock(path).IsTaken());
        }
        testenv::OtherUserProcess reader([path] {
            static plat::FolderLock theirs;
            theirs = TakeInstallFolderLock(path);
            return int(theirs.State());
        });
        EXPECT_EQ(reader.Result(), int(FolderLockState::Unavailable));
        EXPECT_TRUE(TakeInstallFolderLock(path).IsTaken());
    }

    const fs::path planted = dir.path() / "planted";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0666), 0); }},
        {"a link", [](const fs::path& f) { fs::create_symlink("/etc/passwd", f); }},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
        {"a file of another user open to all",
         [](const fs::path& f) {
             testenv::WriteFileText(f, "");
             fs::permissions(f, fs::perms(0666));
             ASSERT_EQ(chown(f.c_str(), testenv::kNobodyUid, testenv::kNobodyUid), 0);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path other = planted / std::to_string(n++);
        fs::create_directories(other);
        c.plant(other / kInstallLockFileName);
        const plat::FolderLock lock = TakeInstallFolderLock(other.string());
        EXPECT_EQ(lock.State(), FolderLockState::Unavailable);
        EXPECT_FALSE(lock.Problem().empty());
    }
}

}  // namespace
