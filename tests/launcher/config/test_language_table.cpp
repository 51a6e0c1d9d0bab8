/*
 * Tests loading of binary language tables and the table that holds several loaded languages.
 * Damaged inputs are built by hand as little-endian words plus text and fed to
 * CLauncherLang::Load, while well-formed inputs come from EncodeLso. Loaded languages are appended
 * to a CLauncherLangTable, which is checked for lookups, for size agreement between languages and
 * for its current and default indexes. Further tests cover the process-wide table, created and
 * destroyed through free functions, and the text source format read by ParseLsoSource.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/config/language_lso.h"
#include "launcher/config/language_table.h"

namespace {

// Writes each 32-bit word as four bytes, least significant first; for example Le32({1, 0}) gives
// 01 00 00 00 00 00 00 00.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(w >> shift));
    }
    return out;
}

// b is a std::string built from a literal, so it stops at the first zero: "\x01\x00" contributes
// only the single byte 01, which leaves the entry length in the "cut short" case one byte long
// instead of four.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a language over an in-memory stream of the bytes, with a default code of "en" and an
// empty locale; the caller must still call Load before reading strings.
std::unique_ptr<CLauncherLang> MakeLanguage(const std::vector<uint8_t>& bytes,
                                            const std::string& code = "en",
                                            const std::string& locale = "") {
    return std::make_unique<CLauncherLang>(
        std::make_unique<CSimpleMemReadStream>(bytes.data(), int32_t(bytes.size())), "English",
        code, locale, 1);
}

// Entry 0 stays empty and entry i becomes "text i", so Numbered(120) covers ids 0 to 119 and id
// 119 reads "text 119".
std::vector<std::string> Numbered(size_t count) {
    std::vector<std::string> entries(count);
    for (size_t i = 1; i < count; ++i)
        entries[i] = "text " + std::to_string(i);
    return entries;
}

// From the cases, the layout read is a 32-bit count, a 32-bit reserved word that must be zero,
// then for each entry a 32-bit length followed by that many bytes; a zero count is refused as
// well.
TEST(LanguageTableTest, LoadRejectsDamagedTables) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", Le32({1})},
        {"count zero", Le32({0, 0})},
        {"reserved not zero", Concat(Le32({1, 1, 2}), "ab")},
        {"entry length missing", Le32({2, 0, 0})},
        {"entry length cut short", Concat(Le32({1, 0}), "\x01\x00")},
        {"entry text shorter than its length", Concat(Le32({1, 0, 10}), "abc")},
        // A count that the file cannot hold must not allocate four billion entries.
        {"huge count", Le32({0xFFFFFFFFu, 0, 0})},
        {"huge length", Concat(Le32({1, 0, 0xFFFFFFF0u}), "abcd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE above attaches the case name to any failure reported here.
        EXPECT_FALSE(MakeLanguage(c.bytes)->Load());
    }
}

TEST(LanguageTableTest, LoadReadsEntriesAndIgnoresTrailingBytes) {
    // Reading stops after the declared entries, so the extra byte is ignored; the UTF-8 text comes
    // back as the same wide characters, newline included.
    std::vector<uint8_t> bytes = EncodeLso({"", "Hello", "", "Grüße\nzwei"});
    bytes.push_back(0xEE);  // not read
    auto language = MakeLanguage(bytes);
    ASSERT_TRUE(language->Load());
    EXPECT_EQ(language->GetCount(), 4u);
    EXPECT_EQ(language->GetString(1), L"Hello");
    EXPECT_EQ(language->GetString(2), L"");
    EXPECT_EQ(language->GetString(3), L"Grüße\nzwei");
}

// Ids below zero or at or past the entry count return an empty string instead of failing; id 0 is
// empty only because Numbered leaves it empty.
TEST(LanguageTableTest, GetStringOutsideTheTableIsEmpty) {
    CLauncherLangTable table;
    EXPECT_EQ(table.GetString(1), L"");  // no language yet
    auto language = MakeLanguage(EncodeLso(Numbered(120)));
    ASSERT_TRUE(language->Load());
    ASSERT_TRUE(table.Append(std::move(language)));
    // The first language appended becomes both the current and the default language.
    EXPECT_EQ(table.GetCurrentIndex(), 0);
    EXPECT_EQ(table.GetDefaultIndex(), 0);
    for (int32_t id : {-1, 120, 1000})
        EXPECT_EQ(table.GetString(id), L"") << id;
    EXPECT_EQ(table.GetString(0), L"");
    EXPECT_EQ(table.GetString(119), L"text 119");
}

// A language whose entry count differs from the ones already held is refused, and the table size
// stays at 2.
TEST(LanguageTableTest, TablesMustAgreeInSizeAndSetCurrentChecksRange) {
    CLauncherLangTable table;
    std::vector<std::string> german = Numbered(120);
    german[1] = "Spiel";
    // The German entries differ from the English ones only at id 1, so GetString(1) shows which
    // language is current.
    for (auto [entries, code] : {std::pair{Numbered(120), "en"}, std::pair{german, "de"}}) {
        auto language = MakeLanguage(EncodeLso(entries), code);
        ASSERT_TRUE(language->Load());
        ASSERT_TRUE(table.Append(std::move(language)));
    }
    auto longer = MakeLanguage(EncodeLso(Numbered(121)), "fr");
    ASSERT_TRUE(longer->Load());
    EXPECT_FALSE(table.Append(std::move(longer)));
    EXPECT_EQ(table.GetSize(), 2);

    // SetCurrent accepts only 0 to size-1, and a refused call leaves the current index at 0.
    EXPECT_FALSE(table.SetCurrent(2));
    EXPECT_FALSE(table.SetCurrent(-1));
    EXPECT_EQ(table.GetCurrentIndex(), 0);
    EXPECT_TRUE(table.SetCurrent(1));
    EXPECT_EQ(table.GetString(1), L"Spiel");
    // Changing the current language does not move the default.
    EXPECT_EQ(table.GetDefaultIndex(), 0);
}

// GetLanguageTable returns the table made by CreateLanguageTable, and the free GetString reads
// through it; after DestroyLanguageTable the pointer is null and lookups return an empty string.
TEST(LanguageTableTest, ProcessWideTableLifecycle) {
    CLauncherLangTable* table = CreateLanguageTable();
    ASSERT_EQ(GetLanguageTable(), table);
    auto language = MakeLanguage(EncodeLso({"", "one"}));
    ASSERT_TRUE(language->Load());
    ASSERT_TRUE(table->Append(std::move(language)));
    EXPECT_EQ(GetString(1), L"one");
    DestroyLanguageTable();
    EXPECT_EQ(GetLanguageTable(), nullptr);
    EXPECT_EQ(GetString(1), L"");
}

TEST(LsoSourceTest, ParseRoundTripsAndReportsMistakes) {
    const std::vector<std::string> entries = {"", "a\tb", "line\nnext", "back\\slash"};
    std::vector<std::string> parsed;
    std::string error;
    // The comment line and blank line are skipped, and tab, newline and backslash inside the
    // entries survive the FormatLsoSource and ParseLsoSource round trip.
    ASSERT_TRUE(ParseLsoSource("# comment\n\n" + FormatLsoSource(entries), parsed, &error))
        << error;
    EXPECT_EQ(parsed, entries);

    // The refused sources are an empty text, a first id other than 0, a repeated id, a non-numeric
    // id, a missing tab after the id and an unknown escape; each one must fill error.
    for (const char* bad : {"", "1\tskips zero\n", "0\tok\n0\tagain\n", "x\tbad id\n", "0 no tab\n",
                            "0\tbad \\q escape\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseLsoSource(bad, parsed, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
