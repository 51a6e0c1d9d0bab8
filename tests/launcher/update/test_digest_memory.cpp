// What a run remembers of the files it read: a file still in the state it was read in is not read
// again, and any change to it (contents, times, replacement, size) makes it read afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/crc32.h"
#include "common/sha256.h"
#include "launcher/update/digest_memory.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr uint32_t kPlantedCrc = 0x5EED5EED;

plat::FileIdentity IdentityOf(const fs::path& path) {
    plat::FileHandle file;
    plat::FileIdentity identity;
    EXPECT_TRUE(file.Open(path.string(), plat::FileOpen::ReadExisting));
    EXPECT_TRUE(file.Identity(identity));
    return identity;
}

uint32_t CrcOf(const std::string& text) {
    return Crc32(text.data(), text.size());
}

// A file of which the memory holds a digest that its contents do not give: a reading that answers
// with it did not read the file.
class DigestMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::WriteFileText(path_, "original contents");
        Plant(memory_);
    }
    void Plant(CDigestMemory& memory) {
        const plat::FileIdentity identity = IdentityOf(path_);
        FileDigest planted;
        planted.read = true;
        planted.size = identity.size;
        planted.crc = kPlantedCrc;
        // As if the reading had started long after the file's last change.
        memory.Keep(path_.string(), identity, planted, identity.changedNs + 60 * kSecondNs);
    }

    testenv::TempDir dir_;
    fs::path path_ = dir_ / "game.bin";
    CDigestMemory memory_;
};

TEST_F(DigestMemoryTest, UnchangedFileIsAnsweredFromMemory) {
    const FileDigest digest = ReadFileDigest(path_.string(), nullptr, &memory_);
    EXPECT_TRUE(digest.read);
    EXPECT_EQ(digest.crc, kPlantedCrc);
    EXPECT_EQ(digest.size, std::string("original contents").size());
    // Without a memory the file is read as always.
    EXPECT_EQ(ReadFileDigest(path_.string()).crc, CrcOf("original contents"));
}

// A reading that checked the CRC-32 alone says nothing of a signed manifest's SHA-256: a file
// known only that way is read again when its content is asked for.
TEST_F(DigestMemoryTest, AReadingByCrcAloneDoesNotAnswerForTheSha256) {
    const std::string text = "original contents";
    Sha256 hash;
    hash.Update(text.data(), text.size());
    const ExpectedContent expected{CrcOf(text), hash.Final()};
    const FileDigest checked = ReadFileDigest(path_.string(), nullptr, &memory_, &expected);
    EXPECT_FALSE(checked.recalled);
    ASSERT_TRUE(checked.sha256);
    EXPECT_EQ(checked.crc, CrcOf(text));
}

TEST_F(DigestMemoryTest, ChangedFileIsReadAgain) {
    const fs::path other = dir_ / "other.bin";
    struct Case {
        const char* name;
        std::string expected;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten in place, same size, old time put back", "changed! contents",
         [&] {
             const auto time = fs::last_write_time(path_);
             // The status-change time must move on: a tick of the file system's clock.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             testenv::WriteFileText(path_, "changed! contents");
             fs::last_write_time(path_, time);
         }},
        {"modification time moved", "original contents",
         [&] { fs::last_write_time(path_, fs::last_write_time(path_) - std::chrono::hours(1)); }},
        {"replaced by another file", "replaced contents",
         [&] {
             testenv::WriteFileText(other, "replaced contents");
             fs::last_write_time(other, fs::last_write_time(path_));
             fs::rename(other, path_);
         }},
        {"grown", "original contents and more",
         [&] { testenv::WriteFileText(path_, "original contents and more"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteFileText(path_, "original contents");
        CDigestMemory memory;
        Plant(memory);
        c.change();
        const FileDigest digest = ReadFileDigest(path_.string(), nullptr, &memory);
        EXPECT_TRUE(digest.read);
        EXPECT_EQ(digest.crc, CrcOf(c.expected));
        EXPECT_EQ(digest.size, c.expected.size());
    }
}

TEST_F(DigestMemoryTest, OnlySettledWholeReadingsAreKept) {
    const plat::FileIdentity identity = IdentityOf(path_);
    FileDigest whole;
    whole.read = true;
    whole.size = identity.size;
    whole.crc = 1;
    FileDigest cut = whole;
    cut.read = false;
    struct Case {
        const char* name;
        FileDigest digest;
        int64_t readStartNs;
        bool kept;
    };
    const Case cases[] = {
        {"settled whole reading", whole, identity.changedNs + 10 * kSecondNs, true},
        {"changed just before the reading", whole, identity.changedNs + kSecondNs / 10, false},
        {"reading cut short", cut, identity.changedNs + 10 * kSecondNs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDigestMemory memory;
        memory.Keep(path_.string(), identity, c.digest, c.readStartNs);
        const std::optional<FileDigest> recalled = memory.Recall(path_.string(), identity);
        ASSERT_EQ(recalled.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(recalled->crc, 1u);
        }
    }
    // A file read just after it was written is read again next time rather than trusted.
    CDigestMemory memory;
    EXPECT_EQ(ReadFileDigest(path_.string(), nullptr, &memory).crc, CrcOf("original contents"));
    EXPECT_FALSE(memory.Recall(path_.string(), identity).has_value());
    // An unsettled reading also forgets what was known of the file before.
    memory_.Keep(path_.string(), identity, whole, identity.changedNs);
    EXPECT_FALSE(memory_.Recall(path_.string(), identity).has_value());
}

}  // namespace

namespace {

// Many paths, in blocks and a table that grows, most of them in the memory's folder: each is
// found with its own digest, one forgotten is not found, and one kept again after that is found
// with the new one.
TEST(DigestMemoryTable, ManyPathsKeepTheirOwnDigests) {
    CDigestMemory memory;
    memory.SetFolder("/games/demo/");
    const auto pathOf = [](size_t i) {
        // Every hundredth path is longer than a block of paths; every fifth lies elsewhere.
        return (i % 5 == 0 ? "/elsewhere/data/file" : "/games/demo/data/file") + std::to_string(i) +
               (i % 100 == 7 ? std::string(70000, 'x') : "");
    };
    const auto identityOf = [](size_t i) {
        return plat::FileIdentity{1, 1000 + i, 10 + i, 5 * kSecondNs, 5 * kSecondNs};
    };
    const auto keep = [&](size_t i, uint32_t crc, bool settled) {
        FileDigest digest;
        digest.read = true;
        digest.size = identityOf(i).size;
        digest.crc = crc;
        memory.Keep(pathOf(i), identityOf(i), digest, (settled ? 60 : 6) * kSecondNs);
    };
    constexpr size_t kFiles = 5000;
    for (size_t i = 0; i < kFiles; ++i)
        keep(i, uint32_t(i * 7919), true);
    keep(42, 0, false);  // changed while read: forgotten
    keep(43, 0, false);
    keep(43, 4343, true);
    for (size_t i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const std::optional<FileDigest> recalled = memory.Recall(pathOf(i), identityOf(i));
        const std::optional<CDigestMemory::Known> known = memory.Lookup(pathOf(i));
        if (i == 42) {
            EXPECT_FALSE(recalled);
            EXPECT_FALSE(known);
            continue;
        }
        const uint32_t crc = i == 43 ? 4343 : uint32_t(i * 7919);
        ASSERT_TRUE(recalled);
        EXPECT_EQ(recalled->crc, crc);
        EXPECT_EQ(recalled->size, 10 + i);
        ASSERT_TRUE(known);
        EXPECT_EQ(known->crc, crc);
        EXPECT_EQ(known->identity, identityOf(i));
    }
    // Another identity at a known path, and a path never kept, are not known.
    EXPECT_FALSE(memory.Recall(pathOf(1), identityOf(2)));
    EXPECT_FALSE(memory.Lookup("/games/demo/data/file"));
    // A path is known by all of it: its part below the folder, or the same part below another
    // folder, is another file.
    EXPECT_FALSE(memory.Lookup("data/file1"));
    EXPECT_FALSE(memory.Lookup("/elsewhere/data/file1"));
    EXPECT_FALSE(memory.Lookup("/games/demo/data/file5"));
    // The folder is not changed under entries kept with it.
    memory.SetFolder("/games/");
    EXPECT_TRUE(memory.Lookup(pathOf(1)));
    EXPECT_TRUE(memory.Lookup(pathOf(5)));
}

}  // namespace
