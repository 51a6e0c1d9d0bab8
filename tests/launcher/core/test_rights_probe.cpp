// The "$test.bat" probe of an installation folder, against links planted by another local user.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "launcher/core/rights_probe.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

struct ReadOnlyVictim {
    explicit ReadOnlyVictim(const fs::path& path) : path(path) {
        testenv::WriteFileText(path, "keep me");
        fs::permissions(path, kReadOnly);
    }
    void ExpectUntouched() const {
        EXPECT_EQ(testenv::ReadFileText(path), "keep me");
        EXPECT_EQ(fs::status(path).permissions(), kReadOnly);
    }
    fs::path path;
};

}  // namespace

TEST(RightsProbe, WritableFolderLeavesNothingBehind) {
    testenv::TempDir dir;
    EXPECT_TRUE(ProbeFolderWritable(dir.path().string()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(ProbeFolderWritable((dir / "missing").string()));
}

TEST(RightsProbe, APlantedLinkIsRemovedAndItsTargetKept) {
    testenv::TempDir dir;
    testenv::TempDir elsewhere;
    ReadOnlyVictim victim(elsewhere / "victim");
    fs::create_symlink(victim.path, dir / "$test.bat");
    EXPECT_TRUE(ProbeFolderWritable(dir.path().string()));
    victim.ExpectUntouched();
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Another user swaps the probe's name for a link to a read-only file while probes run: clearing
// the read-only mark must reach only the probe's own file.
TEST(RightsProbe, ALinkSwappedInDuringTheProbeKeepsItsTargetReadOnly) {
    testenv::TempDir dir;
    testenv::TempDir elsewhere;
    ReadOnlyVictim victim(elsewhere / "victim");
    const fs::path probe = dir / "$test.bat";
    const fs::path staged = elsewhere / "link";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            std::error_code ec;
            fs::create_symlink(victim.path, staged, ec);
            fs::rename(staged, probe, ec);  // replaces the probe's file when it is there
        }
    });
    for (int i = 0; i < 20000; ++i)
        ProbeFolderWritable(dir.path().string());
    stop = true;
    swapper.join();
    victim.ExpectUntouched();
}
