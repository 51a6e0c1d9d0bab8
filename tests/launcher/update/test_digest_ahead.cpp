// Reading file digests ahead on helper threads: the caller gets, in its own order, exactly what
// reading each file in turn gives, and a stop ends the reading without leaving anyone waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/update/digest_ahead.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A folder of files of many sizes with a few paths that give no digest: more files than the
// helpers may read ahead, so that the caller's order and theirs differ.
class DigestAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 200; ++i) {
            const fs::path path = dir_ / ("f" + std::to_string(i));
            switch (i % 10) {
                case 3:  // missing
                    break;
                case 5:  // a folder where a file is expected
                    fs::create_directory(path);
                    break;
                case 7:  // a link is refused
                    fs::create_symlink(dir_ / "f0", path);
                    break;
                default:
                    testenv::WriteFileText(
                        path, std::string(size_t(i) * 997 % 70000, char('a' + i % 26)));
            }
            paths_.push_back(path.string());
        }
        // One large file early on, so that the others finish around it.
        testenv::WriteFileText(dir_ / "f1", std::string(8u << 20, 'L'));
    }

    testenv::TempDir dir_;
    std::vector<std::string> paths_;
};

TEST_F(DigestAheadTest, TakesInTheCallersOrderWhatReadingInTurnGives) {
    // Every other file is read for a SHA-256 as well (a signed manifest's), the rest for CRC-32.
    std::vector<std::optional<ExpectedContent>> contents(paths_.size());
    for (size_t i = 0; i < contents.size(); i += 2)
        contents[i] = ExpectedContent{uint32_t(i), Sha256Digest{}};
    for (const bool withContents : {false, true}) {
        for (unsigned threads : {1u, 2u, 4u}) {
            SCOPED_TRACE("threads " + std::to_string(threads) +
                         (withContents ? " with contents" : ""));
            CDigestAhead ahead(paths_, nullptr, threads, nullptr,
                               withContents ? contents : decltype(contents){});
            for (size_t i = 0; i < paths_.size(); ++i) {
                SCOPED_TRACE(paths_[i]);
                const ExpectedContent* content =
                    withContents && contents[i] ? &*contents[i] : nullptr;
                const FileDigest expected = ReadFileDigest(paths_[i], nullptr, nullptr, content);
                const FileDigest got = ahead.Take(i);
                EXPECT_EQ(got.read, expected.read);
                EXPECT_EQ(got.error, expected.error);
                EXPECT_EQ(got.size, expected.size);
                EXPECT_EQ(got.crc, expected.crc);
                EXPECT_EQ(got.sha256, expected.sha256);
                EXPECT_EQ(got.sha256.has_value(), content && expected.read);
            }
        }
    }
}

TEST_F(DigestAheadTest, AStopEndsTheReadingWithoutAnAnswer) {
    struct Case {
        const char* name;
        size_t takenBeforeStop;
    };
    for (const Case c : {Case{"stopped_before_the_start", 0}, Case{"stopped_midway", 50}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{c.takenBeforeStop == 0};
        CDigestAhead ahead(paths_, &stop, 2);
        for (size_t i = 0; i < c.takenBeforeStop; ++i)
            EXPECT_EQ(ahead.Take(i).size, ReadFileDigest(paths_[i]).size);
        stop = true;
        // Every later file either was read before the stop or comes back unread, never waits.
        size_t unread = 0;
        for (size_t i = c.takenBeforeStop; i < paths_.size(); ++i) {
            const FileDigest got = ahead.Take(i);
            if (!got.read && got.error == 0)
                ++unread;
        }
        EXPECT_GT(unread, 0u);
    }
}

// Helpers that end at once (a stop asked for before the start, or files known without reading)
// count themselves out while the constructor still starts the others: the caller must then learn
// that nobody reads the file it waits for, however the two interleave.
TEST_F(DigestAheadTest, HelpersEndingWhileOthersStartLeaveNobodyWaiting) {
    std::atomic<bool> stop{true};
    for (int round = 0; round < 100; ++round) {
        CDigestAhead ahead(paths_, &stop, 16);
        const FileDigest got = ahead.Take(paths_.size() - 1);
        EXPECT_FALSE(got.read);
        EXPECT_EQ(got.error, 0);
    }
}

}  // namespace

namespace {

// Paths kept without their shared prefix read back whole and order as the whole paths do, also
// beside paths outside the prefix and keys that end inside it.
TEST(PathListOrder, OrdersAsTheWholePaths) {
    const std::vector<std::string> paths = {
        "/games/demo/b.dat", "/games/demo/a/b.dat", "/games/demo",
        "/games/de",         "/games/demo/",        "/other/x",
        "/games/demo/B.dat", "/games/demoz",        "/games/demo/a.dat"};
    PathList list("/games/demo/");
    for (const std::string& path : paths)
        list.Add(path);
    ASSERT_EQ(list.size(), paths.size());
    const std::vector<std::string> keys = {
        "", "/games", "/games/demo/", "/games/demo/a", "/games/demo/zz", "/z"};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(list[i], paths[i]);
        for (size_t j = 0; j < paths.size(); ++j)
            EXPECT_EQ(list.Less(i, j), paths[i] < paths[j]) << paths[j];
        for (const std::string& key : keys) {
            const int order = list.Compare(i, key);
            EXPECT_EQ(order < 0, paths[i] < key) << key;
            EXPECT_EQ(order == 0, paths[i] == key) << key;
        }
    }
}

}  // namespace
