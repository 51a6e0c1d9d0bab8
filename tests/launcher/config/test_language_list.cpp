/*
 * Tests BuildLanguageList, which reads the languages element of a configuration document and loads
 * a string table from an archive for each enabled language. Small XML fragments are wrapped by
 * Build and served tables made by Table, with TwoTables supplying English and German. The packaged
 * checks start from PackagedTables, which parses each text form, compares it with its built table
 * and returns the results sorted by name. Conversions extracts printf conversions so that
 * translations can be compared with English and the shipped configuration checked against the
 * shipped tables.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "launcher/config/language_list.h"
#include "launcher/config/language_lso.h"
#include "launcher/config/language_table.h"
#include "skin/archive_helper.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Entry 0 stays empty and entry i holds the prefix followed by i, so Table(3, "en ") encodes {"",
// "en 1", "en 2"}.
std::vector<uint8_t> Table(size_t count, const std::string& prefix) {
    std::vector<std::string> entries(count);
    for (size_t i = 1; i < count; ++i)
        entries[i] = prefix + std::to_string(i);
    return EncodeLso(entries);
}

struct Built {
    bool ok = false;
    CLanguageList list;
    CLauncherLangTable table;
};

// The fragment is wrapped in config and common elements. A parse failure returns early through
// ASSERT_EQ, which leaves ok false.
void Build(const std::string& languagesXml, const CArchiveHelperRar& archive, Built& out) {
    tinyxml2::XMLDocument document;
    const std::string xml = "<config><common>" + languagesXml + "</common></config>";
    ASSERT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    out.ok = BuildLanguageList(document.RootElement(), archive, out.list, out.table);
}

// Both tables default to 120 entries, and giving German another size makes the two tables
// disagree.
CArchiveHelperRar TwoTables(size_t enCount = 120, size_t deCount = 120) {
    CArchiveHelperRar archive;
    archive.Put("en.lso", Table(enCount, "en "));
    archive.Put("de.lso", Table(deCount, "de "));
    return archive;
}

constexpr const char* kTwoLanguages =
    R"(<languages>
         <enable lang="en" long="English" file="en.lso" locale="" id="9" icon="0"/>
         <enable lang="de" long="Deutsch" file="de.lso" locale="de-DE" id="7" icon="1" font="-2"/>
       </languages>)";

TEST(LanguageListTest, BuildsEntriesInDocumentOrder) {
    CArchiveHelperRar archive = TwoTables();
    Built built;
    Build(kTwoLanguages, archive, built);
    ASSERT_TRUE(built.ok);
    ASSERT_EQ(built.list.entries.size(), 2u);
    EXPECT_EQ(built.list.defaultCode, "en");
    EXPECT_EQ(built.list.Find("de"), 1);
    EXPECT_EQ(built.list.Find("fr"), -1);
    // German is the second enable element, so it is entry 1 and uses table 1.
    const LanguageEntry& de = built.list.entries[1];
    EXPECT_EQ(de.longName, "Deutsch");
    EXPECT_EQ(de.locale, "de-DE");
    EXPECT_EQ(de.id, 7);
    EXPECT_EQ(de.icon, 1);
    EXPECT_EQ(de.font, 0);  // negative counts as 0
    EXPECT_EQ(de.tableIndex, 1);
    EXPECT_EQ(built.table.GetSize(), 2);
    // The first language's table is current after building, so string 5 comes from the English
    // table.
    EXPECT_EQ(built.table.GetCurrentIndex(), 0);
    EXPECT_EQ(built.table.GetString(5), L"en 5");
}

TEST(LanguageListTest, FailuresFailTheWholeList) {
    // Each case breaks one requirement. The German size changes only in the last case, where 121
    // entries against English's 120 must fail the list.
    struct Case {
        const char* name;
        std::string xml;
        size_t deCount;
    } cases[] = {
        {"no languages element", "<other/>", 120},
        {"no enable element", "<languages/>", 120},
        {"lang missing",
         R"(<languages><enable long="E" file="en.lso" locale="" id="1" icon="0"/></languages>)",
         120},
        {"locale missing",
         R"(<languages><enable lang="en" long="E" file="en.lso" id="1" icon="0"/></languages>)",
         120},
        {"icon not a number",
         R"(<languages><enable lang="en" long="E" file="en.lso" locale="" id="1" icon="x"/></languages>)",
         120},
        {"table not in archive",
         R"(<languages><enable lang="en" long="E" file="fr.lso" locale="" id="1" icon="0"/></languages>)",
         120},
        {"tables of different sizes", kTwoLanguages, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CArchiveHelperRar archive = TwoTables(120, c.deCount);
        Built built;
        Build(c.xml, archive, built);
        // Only the failure is checked, not what the list holds afterwards.
        EXPECT_FALSE(built.ok);
    }
}

TEST(LanguageListTest, LaterDuplicateCodeWinsTheMap) {
    CArchiveHelperRar archive = TwoTables();
    Built built;
    Build(R"(<languages>
               <enable lang="en" long="A" file="en.lso" locale="" id="1" icon="0"/>
               <enable lang="en" long="B" file="de.lso" locale="" id="2" icon="0"/>
             </languages>)",
          archive, built);
    ASSERT_TRUE(built.ok);
    // Both entries stay in the list, but the code map keeps the later one, index 1, and the
    // default code remains en.
    EXPECT_EQ(built.list.Find("en"), 1);
    EXPECT_EQ(built.list.defaultCode, "en");
}

// The packaged tables: every text form in resources/lang, the table built from it and the
// configuration that lists them.
struct PackagedTable {
    std::string name;  // file name without extension
    std::vector<std::string> entries;
};

std::vector<PackagedTable> PackagedTables() {
    const fs::path sources = testenv::SourceDir() / "resources" / "lang";
    const fs::path tables = testenv::SourceDir() / "resources" / "archive";
    std::vector<PackagedTable> out;
    for (const fs::directory_entry& file : fs::directory_iterator(sources)) {
        if (file.path().extension() != ".txt")
            continue;
        PackagedTable table{file.path().stem().string(), {}};
        SCOPED_TRACE(table.name);
        std::vector<std::string> fromTable;
        std::string error;
        EXPECT_TRUE(ParseLsoSource(testenv::ReadFileText(file.path()), table.entries, &error))
            << error;
        const fs::path lso = tables / (table.name + ".lso");
        // A text form without its built table is reported and left out of the result.
        if (!fs::exists(lso)) {
            ADD_FAILURE() << "no table built from the text form";
            continue;
        }
        const auto bytes = testenv::ReadFileBytes(lso);
        EXPECT_TRUE(DecodeLso(bytes.data(), bytes.size(), fromTable, &error)) << error;
        // The built table must decode to exactly the parsed text entries, so any difference shows
        // an out-of-date table.
        EXPECT_EQ(fromTable, table.entries) << "rebuild the table with lso-tool";
        out.push_back(std::move(table));
    }
    // directory_iterator has no fixed order, so sorting by name keeps the results and failure
    // messages in the same order on every run.
    std::sort(out.begin(), out.end(),
              [](const PackagedTable& a, const PackagedTable& b) { return a.name < b.name; });
    return out;
}

const PackagedTable* FindTable(const std::vector<PackagedTable>& tables, const std::string& name) {
    for (const PackagedTable& table : tables) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

// The printf conversions of a text in order, each as written ("%.1f", "%s"); "%%" is none, and a
// '%' that starts no valid conversion gives "%?" so that it never passes for one.
std::vector<std::string> Conversions(const std::string& text) {
    // The pattern reads flags, then an optional width and precision (digits or *), then an
    // optional length modifier and the conversion letter.
    static const std::regex conversion(
        R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn])");
    std::vector<std::string> out;
    // Every branch advances at, past an escape, a match or a lone '%', before the next search
    // starts there.
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        // A doubled %% is an escaped percent sign and no conversion.
        if (at + 1 < text.size() && text[at + 1] == '%') {
            at += 2;
            continue;
        }
        std::smatch match;
        // match_continuous anchors the match at this '%', so a conversion further along cannot be
        // taken for it.
        if (std::regex_search(text.begin() + std::ptrdiff_t(at), text.end(), match, conversion,
                              std::regex_constants::match_continuous)) {
            out.push_back(match.str());
            at += size_t(match.length());
        } else {
            // '?' is no conversion letter, so this marker can never equal a real conversion.
            out.push_back("%?");
            ++at;
        }
    }
    return out;
}

TEST(PackagedTablesTest, ConversionsAreReadAsPrintfReadsThem) {
    const struct {
        const char* text;
        std::vector<std::string> conversions;
    } cases[] = {
        {"%.1f%% (Pause)", {"%.1f"}},
        {"Unpacking %d%s", {"%d", "%s"}},
        {"Speed: %s/s, time left: %s", {"%s", "%s"}},
        {"%-5ld of %llu, %08.3f", {"%-5ld", "%llu", "%08.3f"}},
        {"100%% done", {}},
        // A stray '%' before a space and a letter is read as one; before anything else it is
        // no conversion, and counts as a foreign one.
        {"100 % done", {"% d"}},
        {"100 %!", {"%?"}},
        {"ends in %", {"%?"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conversions(c.text), c.conversions) << c.text;
}

// Every table is built from its text form, as large as the English one, with entry 0 empty and
// every other entry filled.
TEST(PackagedTablesTest, EveryTableMatchesItsSourceAndTheEnglishSize) {
    // The English table sets the size every table must have, and the German table must also be
    // present.
    const std::vector<PackagedTable> tables = PackagedTables();
    const PackagedTable* english = FindTable(tables, "stringtable_launcher_en_english");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(FindTable(tables, "stringtable_launcher_de_german"), nullptr);
    ASSERT_FALSE(english->entries.empty());
    for (const PackagedTable& table : tables) {
        SCOPED_TRACE(table.name);
        ASSERT_EQ(table.entries.size(), english->entries.size());
        EXPECT_EQ(table.entries[0], "");
        for (size_t i = 1; i < table.entries.size(); ++i)
            EXPECT_FALSE(table.entries[i].empty()) << i;
    }
}

// A translation that drops, adds or reorders a conversion makes the formatter read the wrong
// argument, so every entry keeps the English entry's conversions in the same order. File names
// and addresses the launcher uses as they are stay the same too.
TEST(PackagedTablesTest, TranslationsKeepTheEnglishConversions) {
    const std::vector<PackagedTable> tables = PackagedTables();
    const PackagedTable* english = FindTable(tables, "stringtable_launcher_en_english");
    ASSERT_NE(english, nullptr);
    for (const PackagedTable& table : tables) {
        SCOPED_TRACE(table.name);
        // Sizes are checked first because the entries are then indexed into the English table with
        // this table's count.
        ASSERT_EQ(table.entries.size(), english->entries.size());
        for (size_t i = 0; i < table.entries.size(); ++i) {
            // Comparing the lists also compares order, so a translation that swaps "%s of %d" into
            // "%d of %s" fails just as one that drops a conversion does.
            EXPECT_EQ(Conversions(table.entries[i]), Conversions(english->entries[i]))
                << "entry " << i << ": " << table.entries[i];
        }
        // Entries 111 and 119 must equal the English text in every table.
        for (size_t verbatim : {111u, 119u})
            EXPECT_EQ(table.entries[verbatim], english->entries[verbatim]) << verbatim;
    }
}

// The shipped configuration loads every table in resources/archive, English first.
TEST(PackagedTablesTest, ShippedConfigurationLoadsEveryTable) {
    const fs::path root = testenv::SourceDir() / "resources" / "archive";
    CArchiveHelperRar archive;
    std::set<std::string> shipped;
    // Every .lso file goes into an in-memory archive under its file name, the name the
    // configuration's file attribute is matched against.
    for (const fs::directory_entry& file : fs::directory_iterator(root)) {
        if (file.path().extension() != ".lso")
            continue;
        const auto bytes = testenv::ReadFileBytes(file.path());
        archive.Put(file.path().filename().string(), {bytes.begin(), bytes.end()});
        shipped.insert(file.path().filename().string());
    }
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(testenv::ReadFileText(root / "config.xml").c_str()),
              tinyxml2::XML_SUCCESS);
    CLanguageList list;
    CLauncherLangTable table;
    ASSERT_TRUE(BuildLanguageList(document.RootElement(), archive, list, table));
    EXPECT_EQ(list.defaultCode, "en");
    std::set<std::string> configured;
    for (const LanguageEntry& entry : list.entries)
        configured.insert(entry.file);
    // Comparing the sets catches both a shipped table that no language names and a named file that
    // was not shipped.
    EXPECT_EQ(configured, shipped) << "a table that no language names, or the other way round";
    const int32_t german = list.Find("de");
    ASSERT_GE(german, 0);
    EXPECT_EQ(list.entries[size_t(german)].longName, "Deutsch");
    EXPECT_EQ(list.entries[size_t(german)].icon, 1);
}

// The English texts other parts rely on.
TEST(PackagedEnglishTableTest, HoldsTheSystemTexts) {
    const std::vector<PackagedTable> tables = PackagedTables();
    const PackagedTable* english = FindTable(tables, "stringtable_launcher_en_english");
    ASSERT_NE(english, nullptr);
    const std::vector<std::string>& entries = english->entries;
    // The English table has 129 entries, ids 0 to 128.
    ASSERT_EQ(entries.size(), 129u);

    const std::pair<int, const char*> exact[] = {
        {4, "Downloading: %.1f KB of %.1f KB completed..."},
        {15,
         "New version of game client downloaded successfully.\nChanges will be available on "
         "next launch."},
        {41, "STEP %d/%d"},
        {61, "?"},
        {106,
         "Can't start corvane.\nPossible reason:\ninvalid administrator name or "
         "password.\nPlease try again"},
        {108, "Cant't prepare data for install"},
        {110,
         "You have reached maximum number of %s game clients: 10.\nPlease uninstall some of "
         "them"},
        {111, "uninstall.dat"},
        {118, "Download KB2999226 from the website"},
        {120, "Speed: %s/s, time left: %s"},
        {123, "%d MB/s"},
        {126, "%s KB"},
        {128, "%s GB"},
    };
    // Ids index the parsed entries directly, so id 0 is the empty entry.
    for (auto [id, text] : exact)
        EXPECT_EQ(entries[size_t(id)], text) << id;
    // String 23 is formatted with the client's full name: exactly one %s and nothing else.
    EXPECT_EQ(Conversions(entries[23]), std::vector<std::string>{"%s"});
}

}  // namespace
