#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

TEST(FileHandle, DescriptorsAreNotInheritedByChildren) {
    testenv::TempDir dir;
    plat::FileHandle file;
    ASSERT_TRUE(file.Open((dir / "f").string(), plat::FileOpen::WriteAlways));
    // The only way to see the descriptor flags is through /proc: find our fd by its target.
    bool found = false;
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != dir / "f")
            continue;
        int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        found = true;
    }
    EXPECT_TRUE(found);
}

TEST(FileHandle, MoveTransfersOwnership) {
    testenv::TempDir dir;
    plat::FileHandle a;
    ASSERT_TRUE(a.Open((dir / "f").string(), plat::FileOpen::ReadWriteAlways));
    plat::FileHandle b(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_TRUE(b.Write("data", 4));
    plat::FileHandle c;
    c = std::move(b);
    EXPECT_EQ(c.Size(), 4);
    EXPECT_FALSE(b.Write("x", 1));
    EXPECT_EQ(b.LastError(), EBADF);
}

TEST(FileHandle, ClosedHandleFailsEverything) {
    plat::FileHandle file;
    uint32_t got = 7;
    char byte;
    EXPECT_FALSE(file.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Seek(0));
    EXPECT_FALSE(file.SetEndOfFile());
    EXPECT_FALSE(file.Flush());
    EXPECT_EQ(file.Size(), -1);
    EXPECT_FALSE(file.Close());
}

TEST(FileHandle, WriteToAFullDeviceIsAFailure) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    plat::FileHandle file;
    ASSERT_TRUE(file.Open("/dev/full", plat::FileOpen::WriteAlways));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.LastError(), ENOSPC);
}

TEST(MoveNoReplace, NeverOverwrites) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "a", "a");
    testenv::WriteFileText(dir / "b", "b");
    EXPECT_FALSE(plat::MoveFileNoReplace((dir / "a").string(), (dir / "b").string()));
    EXPECT_EQ(testenv::ReadFileText(dir / "b"), "b");
    EXPECT_EQ(testenv::ReadFileText(dir / "a"), "a");
    EXPECT_TRUE(plat::MoveFileNoReplace((dir / "a").string(), (dir / "c").string()));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(testenv::ReadFileText(dir / "c"), "a");
}
