/*
 * Tests of CArchiveHelperRar. They build stored RAR archives in memory with WriteStoredRar, load
 * them into a map and check which files land there. They also cover what a refused or damaged load
 * leaves behind, how lookups normalise paths, how singleton_ptr counts its holders, and a corpus
 * of archives listed in a tab-separated file. Every test except the singleton one works on a map
 * of its own.
 */
#include "skin/archive_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/archive/rar_writer.h"
#include "common/crc32.h"
#include "tests/support/test_env.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The third field marks folder entries. The archive holds two folders, a zero-length file, and
// "theme_plumo\\config.xml" twice, so the loader must skip folders, keep empty files and let the
// later duplicate win.
std::vector<uint8_t> ThemeArchive() {
    std::vector<uint8_t> out;
    const std::vector<RarWriterEntry> entries = {
        {"config.xml", Bytes("<launcher/>"), false},
        {"theme_plumo", {}, true},
        {"theme_plumo\\config.xml", Bytes("<theme/>"), false},
        {"theme_plumo\\buttons", {}, true},
        {"theme_plumo\\buttons\\checkbox.png", Bytes("png bytes"), false},
        {"theme_plumo\\config.xml", Bytes("<theme version=\"2\"/>"), false},
        {"empty.txt", {}, false},
    };
    EXPECT_TRUE(WriteStoredRar(entries, out));
    return out;
}

TEST(ArchiveHelperRar, LoadsFilesSkipsFoldersLaterEntryWins) {
    std::vector<uint8_t> rar = ThemeArchive();
    CArchiveHelperRar map;
    ASSERT_TRUE(map.LoadFromMemory(rar.data(), uint32_t(rar.size())));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : map.Files())
        names.push_back(name);
    // The expected names are in byte order, not archive order ("empty.txt" was written last), so
    // this comparison needs Files() to iterate sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"config.xml", "empty.txt",
                                               "theme_plumo\\buttons\\checkbox.png",
                                               "theme_plumo\\config.xml"}));
    std::string text;
    ASSERT_TRUE(map.GetFile("theme_plumo\\config.xml", text));
    EXPECT_EQ(text, "<theme version=\"2\"/>");
    ASSERT_TRUE(map.GetFile("empty.txt", text));
    EXPECT_EQ(text, "");
}

TEST(ArchiveHelperRar, RefusesNothingOrDamageAndKeepsWhatWasRead) {
    CArchiveHelperRar map;
    map.Put("old", Bytes("x"));
    // Null data with a nonzero size and data of size zero are both refused before anything is
    // read. The "old" entry survives, so these refusals leave the map untouched.
    EXPECT_FALSE(map.LoadFromMemory(nullptr, 10));
    uint8_t byte = 0;
    EXPECT_FALSE(map.LoadFromMemory(&byte, 0));
    EXPECT_EQ(map.Files().size(), 1u);  // a refused call changes nothing

    std::vector<uint8_t> notRar = Bytes("PK\x03\x04 not a rar archive at all");
    // Unlike the two refusals above, a load refused at the signature has already emptied the map,
    // which the next line checks.
    EXPECT_FALSE(map.LoadFromMemory(notRar.data(), uint32_t(notRar.size())));
    EXPECT_TRUE(map.Files().empty());

    // Damage inside the last file's data: the files before it stay in the map.
    std::vector<uint8_t> rar = ThemeArchive();
    std::vector<uint8_t> damaged = rar;
    // Only the later copy of config.xml contains this text; the earlier copy is "<theme/>", so the
    // search lands in the duplicate's stored data.
    const std::string marker = "<theme version";
    auto at = std::search(damaged.begin(), damaged.end(), marker.begin(), marker.end());
    ASSERT_NE(at, damaged.end());
    *at ^= 0x20;
    // The load fails, but the entries read before the damaged one stay. That is why the earlier,
    // undamaged copy of the duplicated name is returned below.
    EXPECT_FALSE(map.LoadFromMemory(damaged.data(), uint32_t(damaged.size())));
    std::string text;
    EXPECT_TRUE(map.GetFile("config.xml", text));
    EXPECT_TRUE(map.GetFile("theme_plumo\\config.xml", text));
    EXPECT_EQ(text, "<theme/>");
}

TEST(ArchiveHelperRar, LookupNormalisesOnlyParentSegmentsAndLeadingBackslash) {
    CArchiveHelperRar map;
    map.Put("theme_plumo\\config.xml", Bytes("theme"));
    struct Case {
        const char* path;
        bool found;
    };
    // The found cases show that only ".." segments and one leading backslash are resolved, and a
    // ".." at the start is simply dropped. Letter case counts, "/" is not a separator, "." stays,
    // and doubled, leading-double or trailing backslashes are kept.
    const Case cases[] = {
        {"theme_plumo\\config.xml", true},
        {"\\theme_plumo\\buttons\\..\\config.xml", true},
        {"theme_plumo\\a\\b\\..\\..\\config.xml", true},
        {"x\\..\\theme_plumo\\config.xml", true},
        {"..\\theme_plumo\\config.xml", true},
        {"Theme_plumo\\config.xml", false},
        {"theme_plumo/config.xml", false},
        {"theme_plumo\\.\\config.xml", false},
        {"theme_plumo\\\\config.xml", false},
        {"\\\\theme_plumo\\config.xml", false},
        {"theme_plumo\\config.xml\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A failed lookup must leave the output buffer as it was, so it is seeded with a sentinel.
        std::vector<uint8_t> out = Bytes("untouched");
        EXPECT_EQ(map.GetFile(c.path, out), c.found);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.found ? "theme" : "untouched");
    }
}

TEST(ArchiveHelperRar, NormalisedForms) {
    // In "a\\\\..\\b" the ".." removes the empty segment between the two backslashes, leaving
    // "a\\b". The 2000-character input shows that results are cut to 1023 characters.
    const std::pair<std::string, std::string> cases[] = {
        {"\\a\\b\\..\\c", "a\\c"},
        {"a\\b\\..", "a"},
        {"a\\..\\..\\b", "b"},
        {"a\\\\..\\b", "a\\b"},
        {"a/b/../c", "a/b/../c"},
        {"", ""},
        {std::string(2000, 'x'), std::string(1023, 'x')},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(NormalizeArchivePath(in), expected) << in;
}

TEST(ArchiveHelperRar, SingletonLivesWhileAHolderDoes) {
    // use_count counts live holders. The object lives only while one exists, so after the outer
    // scope ends, a new holder gets a fresh, empty map without the "a" entry.
    ASSERT_EQ(singleton_ptr<CArchiveHelperRar>::use_count(), 0);
    {
        singleton_ptr<CArchiveHelperRar> owner;
        owner->Put("a", Bytes("1"));
        {
            singleton_ptr<CArchiveHelperRar> loader;
            EXPECT_EQ(loader.get(), owner.get());
            EXPECT_EQ(singleton_ptr<CArchiveHelperRar>::use_count(), 2);
        }
        EXPECT_NE(owner->Find("a"), nullptr);
    }
    EXPECT_EQ(singleton_ptr<CArchiveHelperRar>::use_count(), 0);
    singleton_ptr<CArchiveHelperRar> fresh;
    EXPECT_TRUE(fresh->Files().empty());
}

// Every archive of the shared corpus: good ones fill the map with exactly the listed files (by
// CRC-32 and size; names there are informative), refused or damaged ones fail the load.
TEST(ArchiveHelperRar, CorpusArchivesLoadAsExpected) {
    // Each non-comment line holds the archive name, the verdict ("ok" or anything else, meaning
    // refused) and a '|'-separated entry list whose items end in "=crc/size".
    std::ifstream tsv(testenv::CorpusDir() / "rar" / "EXPECTED.tsv");
    ASSERT_TRUE(tsv) << "corpus missing";
    std::string line;
    int checked = 0;
    while (std::getline(tsv, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string archiveName, verdict, entries;
        std::getline(fields, archiveName, '\t');
        std::getline(fields, verdict, '\t');
        std::getline(fields, entries);
        SCOPED_TRACE(archiveName);
        std::vector<uint8_t> bytes =
            testenv::ReadFileBytes(testenv::CorpusDir() / "rar" / archiveName);
        ASSERT_FALSE(bytes.empty());
        CArchiveHelperRar map;
        bool loaded = map.LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
        ++checked;
        if (verdict != "ok") {
            EXPECT_FALSE(loaded);
            continue;
        }
        ASSERT_TRUE(loaded);
        std::vector<std::string> expected, actual;
        std::istringstream list(entries);
        std::string entry;
        while (std::getline(list, entry, '|'))
            expected.push_back(entry.substr(entry.rfind('=') + 1));
        for (const auto& [name, data] : map.Files()) {
            char text[32];
            // The format must match the listing: eight lowercase hex digits of the CRC-32, a
            // slash, then the size in bytes.
            std::snprintf(text, sizeof text, "%08x/%zu", Crc32(data.data(), data.size()),
                          data.size());
            actual.push_back(text);
        }
        // Both lists are sorted, so neither archive order nor map order matters, only the multiset
        // of contents.
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
    }
    // This keeps a listing that holds only comments or blank lines from passing silently.
    EXPECT_GT(checked, 0);
}

}  // namespace
