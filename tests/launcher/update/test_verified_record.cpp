// The record of verified files on its own: a record far larger than the pieces it is read and
// written in comes back as it was saved, any damage to it shows, and a check's record keeps what
// the earlier one vouched for only where the check confirmed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/update/verified_record.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

plat::FileIdentity Identity(uint64_t n) {
    return {n % 7, 1000 + n, n * 3, int64_t(n) * 1'000'000'007, int64_t(n) * 1'000'000'009};
}

// Paths of growing and shrinking lengths, so that entries straddle the pieces of the file.
std::string PathNumber(size_t n) {
    return "data" + std::to_string(n % 10) + "/" + std::string(1 + n % 37, char('a' + n % 26)) +
           std::to_string(n) + ".bin";
}

CVerifiedRecord Recorded(size_t count, const VerifiedBuild& build) {
    CVerifiedRecord record;
    record.SetBuild(build);
    for (size_t n = 0; n < count; ++n)
        record.Add(PathNumber(n), Identity(n), uint32_t(n * 2654435761u));
    record.Finish();
    return record;
}

struct Flat {
    std::string path;
    plat::FileIdentity identity;
    uint32_t crc;
    bool operator==(const Flat&) const = default;
};

std::vector<Flat> Entries(const CVerifiedRecord& record, const std::vector<std::string>& paths) {
    std::vector<Flat> flat;
    for (const std::string& path : paths)
        if (const CVerifiedRecord::Entry* entry = record.Find(path))
            flat.push_back({path, entry->identity, entry->crc});
    return flat;
}

const VerifiedBuild kBuild{"1.2.3", 0xC0FFEE, 123456, true};

class VerifiedRecordFile : public ::testing::Test {
protected:
    fs::path Record() const { return dir_ / kVerifiedFileName; }
    testenv::TempDir dir_;
};

// Some 5,000 entries take several hundred kilobytes: read and written in pieces of 64 KiB.
TEST_F(VerifiedRecordFile, ALargeRecordComesBackAsSaved) {
    constexpr size_t kCount = 5000;
    const CVerifiedRecord saved = Recorded(kCount, kBuild);
    std::string why;
    ASSERT_TRUE(saved.Save(dir_.path().string(), why)) << why;
    ASSERT_GT(fs::file_size(Record()), 4u * 64 * 1024);

    CVerifiedRecord loaded;
    ASSERT_TRUE(loaded.Load(dir_.path().string(), why)) << why;
    EXPECT_EQ(loaded.Build(), kBuild);
    EXPECT_GT(loaded.WrittenNs(), 0);
    ASSERT_EQ(loaded.Size(), kCount);
    std::vector<std::string> paths;
    for (size_t n = 0; n < kCount; ++n)
        paths.push_back(PathNumber(n));
    EXPECT_EQ(Entries(loaded, paths), Entries(saved, paths));
    EXPECT_EQ(Entries(loaded, paths).size(), kCount);
}

TEST_F(VerifiedRecordFile, DamageAnywhereInALargeRecordShows) {
    std::string why;
    ASSERT_TRUE(Recorded(5000, kBuild).Save(dir_.path().string(), why)) << why;
    const std::string good = testenv::ReadFileText(Record());
    const size_t piece = 64 * 1024;
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
    };
    auto flipped = [&](size_t at) {
        std::string bytes = good;
        bytes[at] ^= 0x01;
        return bytes;
    };
    const std::vector<Case> cases = {
        {"a byte of the header", flipped(9), "is damaged (checksum)"},
        {"a byte at the end of the first piece", flipped(piece - 1), "is damaged (checksum)"},
        {"a byte at the start of the second piece", flipped(piece), "is damaged (checksum)"},
        {"a byte of the last entry", flipped(good.size() - 5), "is damaged (checksum)"},
        {"a byte of the checksum", flipped(good.size() - 1), "is damaged (checksum)"},
        {"cut at a piece's end", good.substr(0, 2 * piece), "is damaged (checksum)"},
        {"cut inside the checksum", good.substr(0, good.size() - 2), "is damaged (checksum)"},
        {"a few bytes", good.substr(0, 11), "is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::WriteFileText(Record(), c.bytes);
        fs::permissions(Record(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
        CVerifiedRecord loaded;
        EXPECT_FALSE(loaded.Load(dir_.path().string(), why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(loaded.Size(), 0u);
    }
    // The good bytes load again: the damage, not the writing, was refused.
    testenv::WriteFileText(Record(), good);
    CVerifiedRecord loaded;
    EXPECT_TRUE(loaded.Load(dir_.path().string(), why)) << why;
}

// A check marks the earlier record's entries it found right again instead of copying them; its
// own entries are the files it read. The record it writes holds both, its own first.
TEST(VerifiedRecordMerge, KeepsWhatWasConfirmedAndWhatWasRead) {
    const plat::FileIdentity changed = Identity(99);
    struct Case {
        const char* what;
        std::vector<std::string> confirmed;  // entries of the earlier record a, b, c
        std::vector<std::pair<std::string, plat::FileIdentity>> read;
        VerifiedBuild build;
        bool unchanged;
        std::vector<std::pair<std::string, plat::FileIdentity>> result;
    };
    const std::vector<Case> cases = {
        {"every entry confirmed", {"a", "b", "c"}, {}, kBuild, true, {}},
        {"confirmed or read as recorded", {"a", "c"}, {{"b", Identity(2)}}, kBuild, true, {}},
        {"for another build",
         {"a", "b", "c"},
         {},
         {"1.2.4", 1, 2, true},
         false,
         {{"a", Identity(1)}, {"b", Identity(2)}, {"c", Identity(3)}}},
        {"one not confirmed",
         {"a", "c"},
         {},
         kBuild,
         false,
         {{"a", Identity(1)}, {"c", Identity(3)}}},
        {"one read in another state",
         {"a", "b", "c"},
         {{"b", changed}},
         kBuild,
         false,
         {{"a", Identity(1)}, {"b", changed}, {"c", Identity(3)}}},
        {"a new file",
         {"a", "b", "c"},
         {{"bb", changed}},
         kBuild,
         false,
         {{"a", Identity(1)}, {"b", Identity(2)}, {"bb", changed}, {"c", Identity(3)}}},
        {"nothing confirmed", {}, {{"d", changed}}, kBuild, false, {{"d", changed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVerifiedRecord earlier;
        earlier.SetBuild(kBuild);
        earlier.Add("c", Identity(3), 3);
        earlier.Add("a", Identity(1), 1);
        earlier.Add("b", Identity(2), 2);
        earlier.Finish();
        for (const std::string& path : c.confirmed)
            earlier.MarkConfirmed(*earlier.Find(path));
        CVerifiedRecord next;
        next.SetBuild(c.build);
        for (const auto& [path, identity] : c.read)
            next.Add(path, identity, uint32_t(path[0] - 'a' + 1));
        next.Finish();
        EXPECT_EQ(next.MergeConfirmed(earlier), c.unchanged);
        if (c.unchanged)
            continue;
        std::vector<std::string> paths;
        std::vector<Flat> expected;
        for (const auto& [path, identity] : c.result) {
            paths.push_back(path);
            expected.push_back({path, identity, uint32_t(path[0] - 'a' + 1)});
        }
        EXPECT_EQ(next.Size(), c.result.size());
        EXPECT_EQ(Entries(next, paths), expected);
        // Found by path: the merged entries are in order.
        for (const std::string path : {"a", "b", "bb", "c", "d"})
            EXPECT_EQ(next.Find(path) != nullptr,
                      std::find(paths.begin(), paths.end(), path) != paths.end())
                << path;
    }
}

}  // namespace
