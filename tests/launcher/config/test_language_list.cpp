#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "launcher/config/language_list.h"
#include "launcher/config/language_lso.h"
#include "launcher/config/language_table.h"
#include "skin/archive_helper.h"
#include "tests/support/test_env.h"

namespace {

constexpr const char* kEnglishTable = "stringtable_launcher_en_english.lso";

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

void Build(const std::string& languagesXml, const CArchiveHelperRar& archive, Built& out) {
    tinyxml2::XMLDocument document;
    const std::string xml = "<config><common>" + languagesXml + "</common></config>";
    ASSERT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    out.ok = BuildLanguageList(document.RootElement(), archive, out.list, out.table);
}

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
    const LanguageEntry& de = built.list.entries[1];
    EXPECT_EQ(de.longName, "Deutsch");
    EXPECT_EQ(de.locale, "de-DE");
    EXPECT_EQ(de.id, 7);
    EXPECT_EQ(de.icon, 1);
    EXPECT_EQ(de.font, 0);  // negative counts as 0
    EXPECT_EQ(de.tableIndex, 1);
    EXPECT_EQ(built.table.GetSize(), 2);
    EXPECT_EQ(built.table.GetCurrentIndex(), 0);
    EXPECT_EQ(built.table.GetString(5), L"en 5");
}

TEST(LanguageListTest, FailuresFailTheWholeList) {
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
    EXPECT_EQ(built.list.Find("en"), 1);
    EXPECT_EQ(built.list.defaultCode, "en");
}

// The packaged table: built from its text form, 120 entries, and the texts other parts rely on.
TEST(PackagedEnglishTableTest, MatchesItsSourceAndHoldsTheSystemTexts) {
    const auto lso =
        testenv::ReadFileBytes(testenv::SourceDir() / "resources/archive" / kEnglishTable);
    const std::string source = testenv::ReadFileText(
        testenv::SourceDir() / "resources/lang/stringtable_launcher_en_english.txt");
    std::vector<std::string> fromSource;
    std::vector<std::string> fromTable;
    std::string error;
    ASSERT_TRUE(ParseLsoSource(source, fromSource, &error)) << error;
    ASSERT_TRUE(DecodeLso(lso.data(), lso.size(), fromTable, &error)) << error;
    EXPECT_EQ(fromTable, fromSource) << "rebuild the table with lso-tool";
    ASSERT_EQ(fromTable.size(), 120u);
    EXPECT_EQ(fromTable[0], "");
    for (size_t i = 1; i < fromTable.size(); ++i)
        EXPECT_FALSE(fromTable[i].empty()) << i;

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
    };
    for (auto [id, text] : exact)
        EXPECT_EQ(fromTable[size_t(id)], text) << id;
    // String 23 is formatted with the client's full name: exactly one %s and nothing else.
    EXPECT_NE(fromTable[23].find("%s"), std::string::npos);
    EXPECT_EQ(fromTable[23].find("%s"), fromTable[23].rfind("%"));
}

}  // namespace
