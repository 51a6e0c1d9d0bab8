// Where the runtime folders are when another local user prepared the usual places first.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ipc/runtime_folder.h"
#include "platform/threads/named_mutex.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"
#include "window_system/window.h"

namespace {

namespace fs = std::filesystem;

// The default folders, inside a sandbox that other users may enter (as /tmp and /run are).
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testenv::OtherUserProcess::Possible())
            GTEST_SKIP() << "needs root to start a process of another user";
        sandbox_ = temp_.path() / "sandbox";
        fs::create_directories(sandbox_ / "run");
        fs::permissions(temp_.path(), fs::perms(0755));
        fs::permissions(sandbox_, fs::perms(01777));
        fs::permissions(sandbox_ / "run", fs::perms(01777));
        setenv("LAUNCHER_SANDBOX_ROOT", sandbox_.c_str(), 1);
        plat::SetRuntimeFolder({});
        plat::SetSystemRuntimeFolder({});
    }
    void TearDown() override { unsetenv("LAUNCHER_SANDBOX_ROOT"); }

    // Where a folder lands when nobody interferes; the folder itself is removed again.
    static fs::path UsualPlace(fs::path (*choose)()) {
        const fs::path folder = choose();
        fs::remove_all(folder);
        return folder;
    }
    // Another user makes the folder first, open to everyone.
    static void Squat(const fs::path& folder) {
        testenv::OtherUserProcess squatter(
            [&] { return mkdir(folder.c_str(), 0777) == 0 && chmod(folder.c_str(), 01777) == 0; });
        ASSERT_EQ(squatter.Result(), 1);
    }
    static void ExpectOursAndPrivate(const fs::path& folder) {
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid()) << folder;
        EXPECT_EQ(st.st_mode & 022, 0u) << "others may write in " << folder;
    }
    static bool Noted(const fs::path& folder) {
        for (const std::string& note : plat::RuntimeFolderNotes())
            if (note.find(folder.string()) != std::string::npos)
                return true;
        return false;
    }

    testenv::TempDir temp_;
    fs::path sandbox_;
};

TEST_F(RuntimeFolderTest, AFolderAnotherUserMadeFirstIsReplacedAndNoted) {
    const fs::path usual = UsualPlace(plat::RuntimeFolder);
    Squat(usual);
    const fs::path chosen = plat::RuntimeFolder();
    ASSERT_FALSE(chosen.empty()) << "no runtime folder: the launcher could not open its dialog";
    EXPECT_NE(chosen, usual);
    ExpectOursAndPrivate(chosen);
    EXPECT_TRUE(Noted(chosen));

    plat::WindowOptions options;
    options.className = L"LauncherMain";
    const plat::WindowHandle window = plat::CreateWindow(
        options, [](plat::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    EXPECT_NE(window, plat::kNoWindow);
    plat::DestroyWindow(window);
}

// Machine-wide objects never live where another user could hold, squat or remove them: a folder
// another user made is not used (our objects move to a place of ours, noted), and a folder of
// ours left open to others is closed.
TEST_F(RuntimeFolderTest, MachineWideObjectsLiveOnlyWhereNoOtherUserCanReach) {
    const fs::path usual = UsualPlace(plat::SystemRuntimeFolder);
    const wchar_t* kName = L"Global\\{420B48D2-AC21-4ec6-8295-BB0C8D8BD72C}";
    for (bool byOtherUser : {true, false}) {
        SCOPED_TRACE(byOtherUser ? "made by another user" : "ours, left open to others");
        fs::remove_all(usual);
        if (byOtherUser) {
            Squat(usual);
        } else {
            fs::create_directory(usual);
            fs::permissions(usual, fs::perms(01777));
        }
        bool existed = true;
        auto mutex = plat::NamedMutex::Create(kName, true, &existed);
        ASSERT_TRUE(mutex) << "machine-wide locking switched off";
        EXPECT_FALSE(existed);
        EXPECT_TRUE(mutex->IsOwned());
        const fs::path folder = plat::NamedObjectPath(kName, "mutex").parent_path();
        ExpectOursAndPrivate(folder);
        EXPECT_EQ(folder == usual, !byOtherUser);
        if (byOtherUser) {
            EXPECT_TRUE(Noted(folder));
        }
    }
}

}  // namespace
