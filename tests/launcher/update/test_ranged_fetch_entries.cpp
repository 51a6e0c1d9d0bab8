// Fetching the changed entries of a ZIP package from a source that serves its bytes by range: the
// wanted entries are written and nothing else is fetched, and a directory or an entry that does
// not match the manifest gives up without touching the installed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "launcher/update/ranged_fetch.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Appends the low `bytes` bytes of value, low byte first. For example, Le(out, 20, 2) appends 14
// 00.
void Le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

struct ZipEntry {
    std::string name;
    std::string data;
};

// A ZIP of stored entries, as small as the format allows.
std::string StoredZip(const std::vector<ZipEntry>& entries) {
    // Local headers and their data go into zip, and the matching central directory records into
    // directory, which is appended after all the entries.
    std::string zip, directory;
    for (const ZipEntry& entry : entries) {
        // Entries are stored uncompressed, so the compressed and uncompressed sizes written below
        // are both the data size.
        const uint32_t crc = Crc32(entry.data.data(), entry.data.size());
        const auto size = uint32_t(entry.data.size());
        const auto offset = uint32_t(zip.size());
        // The local file header: version 20, flags 0, method 0 (stored), and a zero time and date,
        // followed by the CRC, the two sizes, the name length and an empty extra field.
        Le(zip, 0x04034B50, 4);
        Le(zip, 20, 2), Le(zip, 0, 2), Le(zip, 0, 2), Le(zip, 0, 4);
        Le(zip, crc, 4), Le(zip, size, 4), Le(zip, size, 4);
        Le(zip, uint32_t(entry.name.size()), 2), Le(zip, 0, 2);
        zip += entry.name + entry.data;
        // The central directory record repeats the CRC and sizes, and its last field points back
        // to the entry's local header.
        Le(directory, 0x02014B50, 4);
        Le(directory, 20, 2), Le(directory, 20, 2), Le(directory, 0, 2), Le(directory, 0, 2);
        Le(directory, 0, 4), Le(directory, crc, 4), Le(directory, size, 4), Le(directory, size, 4);
        Le(directory, uint32_t(entry.name.size()), 2), Le(directory, 0, 2), Le(directory, 0, 2);
        Le(directory, 0, 2), Le(directory, 0, 2), Le(directory, 0, 4), Le(directory, offset, 4);
        directory += entry.name;
    }
    const auto directoryOffset = uint32_t(zip.size());
    zip += directory;
    // The end record is 22 bytes: a 4-byte signature, four 2-byte counts, 4-byte size and offset,
    // and a 2-byte comment length. That is why bytes.size() - 22 is its signature's first byte.
    Le(zip, 0x06054B50, 4);
    Le(zip, 0, 2), Le(zip, 0, 2);
    Le(zip, uint32_t(entries.size()), 2), Le(zip, uint32_t(entries.size()), 2);
    Le(zip, uint32_t(directory.size()), 4), Le(zip, directoryOffset, 4), Le(zip, 0, 2);
    return zip;
}

// Serves ranges of a package held in memory and counts what it served.
class MemorySource : public IRangeSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    bool Fetch(uint64_t start, uint64_t length,
               const std::function<bool(const uint8_t*, size_t)>& sink) override {
        // A range that runs past the end fails without calling the sink.
        if (start + length > bytes_.size())
            return false;
        // Counts every byte handed out, so tests can check that the large entries were never asked
        // for.
        served += length;
        return sink(reinterpret_cast<const uint8_t*>(bytes_.data() + start), length);
    }
    const std::string& Why() const override { return why_; }
    uint64_t served = 0;

private:
    std::string bytes_;
    std::string why_;
};

TEST(RangedFetch, CloseRangesAreFetchedAsOne) {
    const struct {
        std::vector<ByteRange> in;
        uint64_t gap;
        std::vector<std::pair<uint64_t, uint64_t>> out;
    } cases[] = {
        {{{20, 30}, {0, 10}}, 5, {{0, 10}, {20, 30}}},
        {{{20, 30}, {0, 10}}, 10, {{0, 30}}},
        {{{0, 10}, {5, 8}, {9, 40}}, 0, {{0, 40}}},
        {{{7, 7}, {50, 60}}, 64, {{50, 60}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<uint64_t, uint64_t>> got;
        for (const ByteRange& range : MergeRanges(c.in, c.gap))
            got.emplace_back(range.start, range.end);
        EXPECT_EQ(got, c.out) << "gap " << c.gap;
    }
}

TEST(RangedFetch, OnlyTheWantedEntriesAreFetchedAndAnythingAmissLeavesTheFilesAlone) {
    const std::string big(300000, 'x');
    const std::string wanted = "the new b\n";
    // Two 300000-byte entries surround the one wanted entry, so fetching either of them would
    // exceed the source's count.
    const std::string zip = StoredZip({{"a.pak", big}, {"sub/b.txt", wanted}, {"c.pak", big}});
    // Builds a manifest row with the path, the CRC and size of the given data, and whether the
    // file is needed.
    auto file = [](const std::string& path, const std::string& data, bool needed) {
        return RangedFile{path, Crc32(data.data(), data.size()), data.size(), needed};
    };
    struct Case {
        const char* what;
        std::vector<RangedFile> files;
        std::function<void(std::string&)> damage;  // of the served package
        bool done;
    } cases[] = {
        {"the wanted entry",
         {file("a.pak", big, false), file("sub\\b.txt", wanted, true)},
         {},
         true},
        {"a directory that disagrees with the manifest",
         {file("a.pak", big + "!", false), file("sub\\b.txt", wanted, true)},
         {},
         false},
        {"a needed file the directory lacks",
         {file("sub\\b.txt", wanted, true), file("d.txt", "d", true)},
         {},
         false},
        {"an entry damaged in the package",
         {file("sub\\b.txt", wanted, true)},
         [&](std::string& bytes) { bytes[bytes.find("the new b")] = 'T'; },
         false},
        {"a package that is no ZIP",
         {file("sub\\b.txt", wanted, true)},
         [](std::string& bytes) { bytes[bytes.size() - 22] = 'X'; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TempDir dir;
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "sub");
        testenv::WriteFileText(dir / "sub" / "b.txt", "old b");
        std::string served = zip;
        if (c.damage)
            c.damage(served);
        MemorySource source(served);
        RangedWriteOptions options;
        options.installFolder = dir.path().string();
        options.scratchFolder = (dir / "tmp").string();
        const RangedOutcome outcome =
            FetchChangedEntries({"p.zip", zip.size(), c.files}, source, options);
        EXPECT_EQ(outcome.done, c.done) << outcome.why;
        EXPECT_EQ(testenv::ReadFileText(dir / "sub" / "b.txt"), c.done ? wanted : "old b");
        // Neither large entry was asked for.
        EXPECT_LT(source.served, big.size());
        // The fetched bytes are not left behind.
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

TEST(RangedFetch, ManyChangedEntriesAreWrittenOnTwoThreadsAndOneDamagedFailsThePackage) {
    // Enough entries for two writers, half of them in a folder neither has made yet, spelled in
    // two cases: one folder must come of it.
    std::vector<ZipEntry> entries;
    std::vector<RangedFile> files;
    // Even i goes to old/. Odd i goes to a new folder spelled "New/" when i % 4 == 1 and "new/"
    // otherwise. Sizes run from 1000 to 1000 + 37 * 39 bytes.
    for (int i = 0; i < 40; ++i) {
        const std::string folder = i % 2 ? (i % 4 == 1 ? "New/" : "new/") : "old/";
        ZipEntry entry{folder + "f" + std::to_string(i) + ".bin",
                       std::string(size_t(1000 + 37 * i), char('a' + i % 26))};
        std::string path = entry.name;
        // Manifest paths are lowercase with backslashes, while the package keeps its mixed
        // spelling.
        for (char& c : path)
            c = c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c)));
        files.push_back(
            {path, Crc32(entry.data.data(), entry.data.size()), entry.data.size(), true});
        entries.push_back(std::move(entry));
    }
    std::sort(files.begin(), files.end(),
              [](const RangedFile& a, const RangedFile& b) { return a.path < b.path; });
    const std::string zip = StoredZip(entries);
    const std::string damagedName = "old/f22.bin";
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "one entry damaged" : "all entries sound");
        testenv::TempDir dir;
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "old");
        // Only the old/ files exist beforehand, each holding "before".
        for (const ZipEntry& entry : entries)
            if (entry.name.rfind("old/", 0) == 0)
                testenv::WriteFileText(dir / entry.name, "before");
        std::string served = zip;
        if (damaged)
            served[zip.find(damagedName) + damagedName.size() + 500] ^= 0x20;
        MemorySource source(served);
        RangedWriteOptions options;
        options.installFolder = dir.path().string();
        options.scratchFolder = (dir / "tmp").string();
        const RangedOutcome outcome =
            FetchChangedEntries({"p.zip", zip.size(), files}, source, options);
        EXPECT_EQ(outcome.done, !damaged) << outcome.why;
        if (damaged) {
            EXPECT_NE(outcome.why.find("f22.bin: the fetched entry is damaged"), std::string::npos)
                << outcome.why;
            EXPECT_EQ(testenv::ReadFileText(dir / damagedName), "before");
        } else {
            EXPECT_EQ(outcome.filesWritten, entries.size());
        }
        // The new folder is one, in one of its spellings.
        std::vector<std::string> made;
        // Collects every folder made besides old and tmp. Both spellings must end up as one
        // folder.
        for (const auto& item : fs::directory_iterator(dir.path()))
            if (item.path().filename() != "old" && item.path().filename() != "tmp")
                made.push_back(item.path().filename().string());
        ASSERT_EQ(made.size(), 1u);
        // Every file is the old one or the new one, never anything between.
        uint32_t renewed = 0;
        for (const ZipEntry& entry : entries) {
            const bool isNew = entry.name.rfind("old/", 0) != 0;
            // New files are looked up under the spelling actually made; substr(3) keeps "/f1.bin"
            // from "New/f1.bin".
            const fs::path at = dir / (isNew ? made[0] + entry.name.substr(3) : entry.name);
            if (isNew && !fs::exists(at))
                continue;  // a new file the failure stopped short of
            const std::string content = testenv::ReadFileText(at);
            if (content == entry.data)
                ++renewed;
            else
                EXPECT_EQ(content, "before") << entry.name;
        }
        // The files found renewed must be exactly the number the outcome reports as written.
        EXPECT_EQ(renewed, outcome.filesWritten);
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

}  // namespace
