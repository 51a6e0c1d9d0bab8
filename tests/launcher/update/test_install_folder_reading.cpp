// Reading from the install folder: its record lists and the size and CRC of installed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/file.h"
#include "launcher/update/file_digest.h"
#include "launcher/update/installed_lists.h"
#include "platform/text/text.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Builds one fixed-size record: the text as UTF-16LE, padded with zero bytes up to `bytes` or cut
// to it. For example, L"a.zip" is 10 bytes, followed by 118 zeros to make 128.
std::string Record(const std::wstring& text, size_t bytes) {
    std::vector<uint8_t> record = plat::ToUtf16Le(text);
    record.resize(bytes, 0);
    return std::string(record.begin(), record.end());
}

TEST(AdditionalPackageList, ReadsWholeRecordsOnly) {
    struct Case {
        const char* name;
        std::string content;
        std::set<std::string> names;
        const char* problem;  // nullptr: the list is read
    };
    // The too_large content is (4 << 20) + 256 bytes, exactly 32770 records of 128, so only the
    // size limit can refuse it. The non_ascii name is expected back as UTF-8.
    const std::vector<Case> cases = {
        {"two_records",
         Record(L"extra.zip", 128) + Record(L"more\\b.zip", 128),
         {"extra.zip", "more\\b.zip"},
         nullptr},
        {"duplicate", Record(L"a.zip", 128) + Record(L"a.zip", 128), {"a.zip"}, nullptr},
        {"not_whole_records", Record(L"extra.zip", 128) + "x", {}, "not a whole number of records"},
        {"too_large", std::string((4u << 20) + 256, 'a'), {}, "larger than 4 MiB"},
        {"empty_name_skipped", Record(L"", 128) + Record(L"b.zip", 128), {"b.zip"}, nullptr},
        {"non_ascii", Record(L"\u00e9t\u00e9.zip", 128), {"\xc3\xa9t\xc3\xa9.zip"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::TempDir folder;
        testenv::WriteFileText(folder / "addpkg.dat", c.content);
        // The set starts with a name that no expected set holds, so a load must replace what the
        // caller passed in, and a refused list must leave the set empty.
        std::set<std::string> names = {"left.zip"};
        std::string why;
        // The load returns true exactly when the case expects no problem.
        EXPECT_EQ(LoadAdditionalPackages(folder.path().string(), names, &why), !c.problem);
        EXPECT_EQ(names, c.names);
        if (c.problem) {
            EXPECT_NE(why.find(c.problem), std::string::npos) << why;
        }
    }
}

// Added names join what the list holds, in the record form the reader takes back; a list that is
// not whole records is never overwritten, and a name too long for a record is left out.
TEST(AdditionalPackageList, AddedNamesJoinTheListInWholeRecords) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::set<std::string> added;
        bool written;
        std::string after;
        bool reason;
    };
    // 63 ASCII characters take 126 of a record's 128 bytes. The too_long case shows that one
    // character more is left out.
    const std::string longest(63, 'l');
    // In no_list_yet, b.zip is added before a.zip but written after it, so records come out in
    // name order. In joins_and_keeps_order, c.zip is added a second time and still appears only
    // once.
    const std::vector<Case> cases = {
        {"no_list_yet",
         std::nullopt,
         {"b.zip", "a.zip"},
         true,
         Record(L"a.zip", 128) + Record(L"b.zip", 128),
         false},
        {"joins_and_keeps_order",
         Record(L"c.zip", 128),
         {"a.zip", "c.zip"},
         true,
         Record(L"a.zip", 128) + Record(L"c.zip", 128),
         false},
        {"longest_fits",
         std::nullopt,
         {longest},
         true,
         Record(plat::FromUtf8(longest), 128),
         false},
        {"too_long_left_out",
         std::nullopt,
         {longest + "x", "a.zip"},
         true,
         Record(L"a.zip", 128),
         true},
        {"damaged_list_kept", std::string("x"), {"a.zip"}, false, "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::TempDir folder;
        // A case with no `before` starts with no list file at all.
        if (c.before)
            testenv::WriteFileText(folder / "addpkg.dat", *c.before);
        std::string why;
        EXPECT_EQ(AddAdditionalPackages(folder.path().string(), c.added, why), c.written);
        // A reason is expected exactly when a name was dropped or the list was damaged, even if
        // something was still written.
        EXPECT_EQ(!why.empty(), c.reason) << why;
        EXPECT_EQ(testenv::ReadFileText(folder / "addpkg.dat"), c.after);
    }
}

TEST(ApplicationList, DamagedListIsDeletedAndReadsEmpty) {
    testenv::TempDir folder;
    // Each record is a 130-byte name (65 UTF-16 units) followed by a 522-byte path (261 units),
    // 652 bytes in all.
    const std::string good = Record(L"Tool", 130) + Record(L"tool\\tool.exe", 522);
    testenv::WriteFileText(folder / "applist.dat", good + good);
    const std::vector<AppListRecord> list = LoadAppList(folder.path().string());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, L"Tool");
    EXPECT_EQ(list[1].path, L"tool\\tool.exe");

    // Two stray bytes make the file 654 bytes, which is not a multiple of 652, so the whole list
    // reads as empty and the file is deleted.
    testenv::WriteFileText(folder / "applist.dat", good + "xx");
    EXPECT_TRUE(LoadAppList(folder.path().string()).empty());
    EXPECT_FALSE(fs::exists(folder / "applist.dat"));
}

// The list the next update compares against and the uninstall removes links by: written in order,
// one record per program, texts cut to what a record holds (counted in UTF-16 units), and no file
// at all for no applications.
TEST(ApplicationList, SavedListReadsBackAndAnEmptyOneRemovesTheFile) {
    testenv::TempDir folder;
    const std::string path = folder.path().string();
    // Here the name is 66 UTF-16 units, because the emoji needs two. The read-back name of 63 'n's
    // shows that the cut never keeps half of a pair.
    const std::wstring longName = std::wstring(63, L'n') + L"\U0001F3AE" + L"x";
    // Four entries are saved but only three records are written (3 × 652 bytes). The second Editor
    // entry repeats the first one's path and does not come back.
    const std::vector<AppListRecord> saved = {{L"Editor", L"tools\\editor.exe"},
                                              {L"Editor again", L"tools\\editor.exe"},
                                              {longName, L"bin/server"},
                                              {L"Viewer", std::wstring(300, L'v')}};
    ASSERT_TRUE(SaveAppList(path, saved));
    EXPECT_EQ(fs::file_size(folder / "applist.dat"), 3u * 652u);
    const std::vector<AppListRecord> read = LoadAppList(path);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].name, L"Editor");
    EXPECT_EQ(read[0].path, L"tools\\editor.exe");
    // 63 units and a character of two: one more unit than a record's name holds.
    EXPECT_EQ(read[1].name, std::wstring(63, L'n'));
    EXPECT_EQ(read[1].path, L"bin/server");
    // The 300-unit path comes back cut to 260 units.
    EXPECT_EQ(read[2].path, std::wstring(260, L'v'));

    ASSERT_TRUE(SaveAppList(path, {}));
    EXPECT_FALSE(fs::exists(folder / "applist.dat"));
    // Saving an empty list again, with no file left to remove, still reports success.
    EXPECT_TRUE(SaveAppList(path, {})) << "no list and no file is no failure";
}

TEST(FileDigest, ReadsInPiecesToTheSameResult) {
    testenv::TempDir folder;
    // The sizes cover an empty file, a single byte, exactly one piece, and two pieces plus a
    // 123-byte remainder.
    for (size_t size : {size_t(0), size_t(1), size_t(kChecksumPieceBytes),
                        size_t(2 * kChecksumPieceBytes + 123)}) {
        SCOPED_TRACE(size);
        // Seeding with the size gives each size different but repeatable bytes.
        const std::string bytes = testenv::RandomBytes(size, uint32_t(size));
        testenv::WriteFileText(folder / "f.bin", bytes);
        const FileDigest digest = ReadFileDigest((folder / "f.bin").string());
        EXPECT_TRUE(digest.read);
        EXPECT_EQ(digest.size, size);
        // The digest read in pieces must match a single CRC over the whole buffer.
        EXPECT_EQ(digest.crc, Crc32(bytes.data(), bytes.size()));
    }
}

TEST(FileDigest, RefusesWhatIsNotAFileOfItsOwn) {
    testenv::TempDir folder;
    testenv::WriteFileText(folder / "target.bin", "content");
    fs::create_symlink(folder / "target.bin", folder / "link.bin");
    fs::create_directory(folder / "dir");
    // Each case is refused: a link (even one to a regular file), a folder, and a missing path.
    // Each must also report a nonzero error.
    for (const char* name : {"link.bin", "dir", "missing.bin"}) {
        SCOPED_TRACE(name);
        const FileDigest digest = ReadFileDigest((folder / name).string());
        EXPECT_FALSE(digest.read);
        EXPECT_NE(digest.error, 0);
    }
}

// The peak resident size of this process in KiB (VmHWM), or -1 when unknown.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // rfind(prefix, 0) == 0 is a prefix test. std::stol skips the spaces after the label and stops
    // at " kB".
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // This is reached when the file cannot be opened or has no VmHWM line.
    return -1;
}

TEST(FileDigest, MemoryDoesNotGrowWithTheFileSize) {
    testenv::TempDir folder;
    // A sparse file: it takes no disk space, and its pages are not this process's memory.
    constexpr uint64_t kSize = 128ull << 20;
    std::ofstream(folder / "big.bin").close();
    fs::resize_file(folder / "big.bin", kSize);
    // VmHWM is a peak, so any buffer the read holds even briefly raises it.
    const long before = PeakResidentKiB();
    if (before < 0)
        GTEST_SKIP() << "no peak figure on this system";
    const FileDigest digest = ReadFileDigest((folder / "big.bin").string());
    const long grown = PeakResidentKiB() - before;
    std::printf("peak resident growth while reading 128 MiB: %ld KiB\n", grown);
    ASSERT_TRUE(digest.read);
    EXPECT_EQ(digest.size, kSize);
    // The expected CRC is built by chaining Crc32Update over 128 one-MiB blocks of zeros, so the
    // test itself never holds the whole file in memory.
    const std::vector<uint8_t> zeros(1 << 20, 0);
    uint32_t crc = 0;
    for (uint64_t done = 0; done < kSize; done += zeros.size())
        crc = Crc32Update(zeros.data(), zeros.size(), crc);
    EXPECT_EQ(digest.crc, crc);
    // Growth must stay under 32 MiB, a quarter of the file's size.
    EXPECT_LT(grown, 32 * 1024) << "reading grew the process by " << grown << " KiB";
}

}  // namespace
