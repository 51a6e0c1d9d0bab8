/*
 * Tests named mutexes that live as files in a per-user or a system runtime folder. Each test
 * points both folders into its own temporary directory, then drives create, open, acquire, release
 * and close across handles, threads and a spawned helper process. A mutex exists exactly while
 * some handle is open, however many files stay behind. Further tests check how names map to file
 * paths, that Global and Local names are kept apart, and that planted links, files held by another
 * user and a stuck guard are refused or end in a bounded failure.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/threads/named_mutex.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The Global prefix sends this name into the system runtime folder, as the path checks in
// GlobalAndLocalNamesLiveApart show.
const std::wstring kUninstallMutex = L"Global\\{420B48D2-AC21-4ec6-8295-BB0C8D8BD72C}";

class NamedMutexTest : public ::testing::Test {
protected:
    // Both folders are created and set for every test, so Global names and session names both
    // resolve inside this test's own directory.
    void SetUp() override {
        fs::create_directories(user());
        fs::create_directories(system());
        plat::SetRuntimeFolder(user());
        plat::SetSystemRuntimeFolder(system());
    }
    void TearDown() override {
        plat::SetRuntimeFolder({});
        plat::SetSystemRuntimeFolder({});
    }
    fs::path user() const { return temp_ / "user"; }
    fs::path system() const { return temp_ / "system"; }

    testenv::TempDir temp_;
};

// Nobody holds the uninstall mutex: creating it makes a new one, owned by us.
void ExpectCreatedAfresh() {
    // The callers run this only after the last holder is gone; existed starts true, so the false
    // check shows that Create actually wrote it.
    EXPECT_FALSE(plat::NamedMutexExists(kUninstallMutex));
    bool existed = true;
    auto mutex = plat::NamedMutex::Create(kUninstallMutex, true, &existed);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(mutex->IsOwned());
}

TEST_F(NamedMutexTest, ExistsExactlyWhileSomeHandleIsOpen) {
    EXPECT_FALSE(plat::NamedMutexExists(kUninstallMutex));
    EXPECT_FALSE(plat::NamedMutex::Open(kUninstallMutex));

    bool existed = true;
    auto first = plat::NamedMutex::Create(kUninstallMutex, true, &existed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(first->IsOwned());

    // Create on a name that already exists only opens it: existed becomes true, and the request
    // for initial ownership is not granted.
    auto second = plat::NamedMutex::Create(kUninstallMutex, true, &existed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed);
    EXPECT_FALSE(second->IsOwned()) << "ownership is not granted on an existing mutex";
    EXPECT_TRUE(plat::NamedMutexExists(kUninstallMutex));

    // Close on one handle and reset on the other each drop a handle; existence follows the open
    // handles, not the files left on disk.
    first->Close();
    EXPECT_TRUE(plat::NamedMutexExists(kUninstallMutex)) << "the second handle keeps it alive";
    second.reset();
    EXPECT_FALSE(plat::NamedMutexExists(kUninstallMutex));

    // Created again after it vanished: new, and owned.
    auto again = plat::NamedMutex::Create(kUninstallMutex, true, &existed);
    ASSERT_TRUE(again);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(again->IsOwned());
}

TEST_F(NamedMutexTest, OwnershipPassesBetweenHandles) {
    // The third argument of Create may be left out. The holder owns the mutex at once, so the
    // waiter's 30 ms Acquire times out.
    auto holder = plat::NamedMutex::Create(L"Ownership", true);
    auto waiter = plat::NamedMutex::Open(L"Ownership");
    ASSERT_TRUE(holder && waiter);
    EXPECT_FALSE(waiter->Acquire(30));
    EXPECT_FALSE(waiter->Release()) << "releasing a mutex we do not own fails";

    // Releasing from another thread after 50 ms hands ownership to the handle blocked in Acquire;
    // holder is captured by reference and outlives the join.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder->Release();
    });
    EXPECT_TRUE(waiter->Acquire(5000));
    releaser.join();
    EXPECT_TRUE(waiter->IsOwned());
    EXPECT_FALSE(holder->IsOwned());
    // Acquire(0) is a try without waiting; it fails because the waiter now owns the mutex.
    EXPECT_FALSE(holder->Acquire(0));
}

TEST_F(NamedMutexTest, GlobalAndLocalNamesLiveApart) {
    // A Global name does not collide with the same name unprefixed or with Local; unprefixed and
    // Local are the same name.
    auto global = plat::NamedMutex::Create(L"Global\\Shared", false);
    ASSERT_TRUE(global);
    EXPECT_FALSE(plat::NamedMutexExists(L"Shared"));
    EXPECT_FALSE(plat::NamedMutexExists(L"Local\\Shared"));
    EXPECT_TRUE(plat::NamedMutexExists(L"Global\\Shared"));

    auto local = plat::NamedMutex::Create(L"Local\\Shared", false);
    ASSERT_TRUE(local);
    EXPECT_TRUE(plat::NamedMutexExists(L"Shared")) << "no prefix means the session's namespace";

    // Global names resolve into the system folder and all other names into the user folder.
    EXPECT_EQ(plat::NamedObjectPath(L"Global\\Shared", "mutex").parent_path(), system());
    EXPECT_EQ(plat::NamedObjectPath(L"Shared", "mutex").parent_path(), user());
}

TEST_F(NamedMutexTest, NamesBecomeSafeDistinctFileNames) {
    // Traversal, both kinds of separator, case variants, a percent-encoded slash, the empty name,
    // over-long names that differ only at the end, and an embedded NUL must all map to distinct
    // files directly inside the user folder.
    const std::wstring names[] = {L"..",
                                  L"../../etc/passwd",
                                  L"a/b",
                                  L"a\\b",
                                  L"A\\B",
                                  L"a%2Fb",
                                  L"",
                                  L".hidden",
                                  L"Ünï ✓",
                                  L"name",
                                  L"NAME",
                                  std::wstring(300, L'x'),
                                  std::wstring(300, L'x') + L"y",
                                  std::wstring(1, L'\0') + L"nul"};
    std::set<fs::path> seen;
    for (const std::wstring& name : names) {
        const fs::path path = plat::NamedObjectPath(name, "mutex");
        EXPECT_EQ(path.parent_path(), user()) << plat::ToUtf8(name);
        // The 6 leaves room for a suffix such as ".guard" on the base path: a 249-byte name plus
        // ".guard" reaches exactly 255.
        EXPECT_LE(path.filename().string().size() + 6, 255u) << "room for the suffixes";
        // insert gives false in .second for a path already seen, which would mean that two names
        // share one mutex.
        EXPECT_TRUE(seen.insert(path).second) << "two names share " << path;
        auto mutex = plat::NamedMutex::Create(name, true);
        EXPECT_TRUE(mutex) << plat::ToUtf8(name);
    }
    // Only the two folders may appear in the temporary directory, so no name has made a file
    // outside them.
    for (const auto& entry : fs::directory_iterator(temp_.path()))
        EXPECT_TRUE(entry.path() == user() || entry.path() == system()) << entry.path();
}

TEST_F(NamedMutexTest, VanishesWhenTheHoldingProcessIsKilled) {
    const fs::path ready = temp_ / "ready";
    // The helper gets the two folders, the name in UTF-8 and a ready path that the loop below
    // waits for.
    auto child = plat::SpawnProcess(std::vector<std::string>{
        testenv::BuiltProgram("platform_test_helper").string(), "hold-mutex", user().string(),
        system().string(), plat::ToUtf8(kUninstallMutex), ready.string()});
    ASSERT_TRUE(child);
    // Polls at most 500 times with 10 ms waits, about 5 s in all, and stops early if the child
    // ends first.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) {
        ASSERT_FALSE(child->Wait(10))
            << "helper ended early, code " << child->ExitCode().value_or(-1);
    }
    ASSERT_TRUE(fs::exists(ready));

    // A second uninstaller sees the first one.
    EXPECT_TRUE(plat::NamedMutexExists(kUninstallMutex));
    {
        bool existed = false;
        auto mine = plat::NamedMutex::Create(kUninstallMutex, true, &existed);
        ASSERT_TRUE(mine);
        EXPECT_TRUE(existed);
        EXPECT_FALSE(mine->IsOwned());
        EXPECT_FALSE(mine->Acquire(20)) << "the child owns it";
    }

    // The child is killed without any cleanup, yet the check afterwards expects a fresh mutex that
    // we create and own.
    ASSERT_TRUE(child->Kill());
    ASSERT_TRUE(child->Wait(10000));
    ExpectCreatedAfresh();
}

TEST_F(NamedMutexTest, RefusesALinkPlantedInPlaceOfTheLockFile) {
    // base carries no suffix; the lock file sits at base plus ".lock".
    const fs::path base = plat::NamedObjectPath(L"Global\\Planted", "mutex");
    const fs::path target = temp_ / "victim";
    testenv::WriteFileText(target, "keep");
    // The lock file's path becomes a link to a file outside the folders; Create must fail and
    // leave the target's text as it was.
    fs::create_symlink(target, base.string() + ".lock");
    EXPECT_FALSE(plat::NamedMutex::Create(L"Global\\Planted", true));
    EXPECT_EQ(testenv::ReadFileText(target), "keep");
}

// The files of the uninstall mutex cannot be opened, let alone locked, by another user, even in a
// folder that user can enter: holding one would hang or refuse every uninstall on the machine.
TEST_F(NamedMutexTest, AnotherUserCannotHoldItsFiles) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to start a process of another user";
    plat::NamedMutex::Create(kUninstallMutex, true);  // leaves its files behind
    // With 0755 the other user can enter the temporary directory, and 01777 lets anyone write the
    // system folder, with the sticky bit set.
    fs::permissions(temp_.path(), fs::perms(0755));
    fs::permissions(system(), fs::perms(01777));
    testenv::OtherUserProcess holder([&] {
        int held = 0;
        for (const auto& entry : fs::directory_iterator(system())) {
            int fd = open(entry.path().c_str(), O_RDONLY);
            // held counts the files that the other user could both open and lock exclusively
            // without blocking.
            held += fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        return held;
    });
    ASSERT_EQ(holder.Result(), 0) << "the other user holds our lock files";
    ExpectCreatedAfresh();
}

// A guard that stays held (a stuck process of ours) makes the test for the mutex fail after a
// bounded wait; it never hangs the launcher. Run in a child so that a hang cannot hang the test.
TEST_F(NamedMutexTest, WaitForAHeldGuardIsBounded) {
    // The handle is dropped at once, so only its files remain.
    plat::NamedMutex::Create(kUninstallMutex, true);
    const fs::path guard = plat::NamedObjectPath(kUninstallMutex, "mutex").string() + ".guard";
    int held = open(guard.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // A blocking exclusive flock on the guard file from this process stands in for a stuck holder.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The child runs under our own effective user id; 2 means Create succeeded in spite of the
    // held guard, and 1 means it failed.
    testenv::OtherUserProcess tester(
        [] { return plat::NamedMutex::Create(kUninstallMutex, true) ? 2 : 1; }, geteuid());
    EXPECT_EQ(tester.Result(), 1) << "hung, or created the mutex without its guard";
    // Closing the descriptor drops the flock on the guard file.
    close(held);
}

}  // namespace
