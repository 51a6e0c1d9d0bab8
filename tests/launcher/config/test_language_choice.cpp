/*
 * Tests how the launcher picks its language. It covers the pure pick order per run mode and
 * reading the system language from locale variables. It also runs ChooseLanguage against a
 * registry kept in a temporary folder and three in-memory string tables. The fixture points both
 * registry roots at that folder before each test, so stored values never reach the real registry.
 * Choose also checks that the chosen code became the list's current code and that the table
 * switched to it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "launcher/config/language_choice.h"
#include "launcher/config/language_list.h"
#include "launcher/config/language_lso.h"
#include "launcher/config/language_table.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"

namespace {

const std::wstring kRegPath = L"Software\\TestMaker\\TestGame";
// The remembered choice is the Language value under this subkey of the registry path.
const std::wstring kLanguageKey = kRegPath + L"\\Language";

TEST(LanguageChoiceTest, PickOrderPerRunMode) {
    // Each case gives placeholder, registry and system codes, and empty codes are passed over.
    // Installing prefers the placeholder, then the registry, then the system. Updating,
    // uninstalling and downloading put the registry ahead of the placeholder. All three empty
    // gives an empty code.
    struct Case {
        RunMode mode;
        const char* placeholder;
        const char* registry;
        const char* system;
        const char* expected;
    } cases[] = {
        {rmInstall, "de", "fr", "it", "de"},   {rmInstall, "", "fr", "it", "fr"},
        {rmInstall, "", "", "it", "it"},       {rmUpdate, "de", "fr", "it", "fr"},
        {rmUpdate, "de", "", "it", "de"},      {rmUpdate, "", "", "it", "it"},
        {rmUninstaller, "de", "fr", "", "fr"}, {rmDownload, "de", "fr", "", "fr"},
        {rmSetLongName, "de", "", "it", "de"}, {rmUpdate, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.placeholder + "/" + c.registry + "/" +
                     c.system);
        EXPECT_EQ(PickLanguageCode(c.mode, c.placeholder, c.registry, c.system), c.expected);
    }
}

TEST(LanguageChoiceTest, SystemLanguageFromLocaleVariables) {
    // The language part before '_', '-', '.' or '@' is taken when it has two or three letters. C
    // and POSIX locales, a whole word, a part with a digit, and an empty name all give nothing.
    const std::pair<const char*, const char*> names[] = {
        {"de_DE.UTF-8", "de"}, {"pt-BR", "pt"}, {"fil_PH", "fil"}, {"en", "en"},
        {"sr@latin", "sr"},    {"C", ""},       {"POSIX", ""},     {"C.UTF-8", ""},
        {"english", ""},       {"d3_XX", ""},   {"", ""},
    };
    for (auto [locale, expected] : names)
        EXPECT_EQ(IsoLanguageFromLocale(locale), expected) << locale;

    using Env = std::map<std::string, std::string>;
    // LC_ALL wins over LC_MESSAGES, which wins over LANG. An LC_ALL that is set but empty is
    // passed over, and no variables at all give an empty code.
    const std::pair<Env, const char*> environments[] = {
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}}, "fr"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}}, "de"},
        {{{"LANG", "it_IT"}}, "it"},
        {{}, ""},
    };
    for (const auto& [env, expected] : environments) {
        // Answers like getenv, with null for a variable the map lacks.
        auto getEnv = [&env](const char* name) -> const char* {
            auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(SystemLanguage(getEnv), expected);
    }
}

// Real registry store in a temporary folder, real string tables.
class LanguageChoiceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, temp_ / "hkcu");
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, temp_ / "hklm");
        // Each table has an empty entry 0 and an entry 1 naming its code, so string 1 shows which
        // table is current after a choice.
        for (const char* code : {"en", "de", "fr"}) {
            std::vector<std::string> entries = {"", std::string("name ") + code};
            std::vector<uint8_t> bytes = EncodeLso(entries);
            auto language = std::make_unique<CLauncherLang>(
                std::make_unique<CSimpleMemReadStream>(bytes.data(), int32_t(bytes.size())), code,
                code, "", 0);
            ASSERT_TRUE(language->Load());
            ASSERT_TRUE(table_.Append(std::move(language)));
            LanguageEntry entry;
            entry.code = code;
            // The table index is the entry's position, which matches the order the tables were
            // appended.
            entry.tableIndex = int32_t(list_.entries.size());
            list_.indexByCode[code] = entry.tableIndex;
            list_.entries.push_back(entry);
        }
        // English is the code that unknown choices fall back to.
        list_.defaultCode = "en";
    }

    std::string Choose(RunMode mode, const std::string& placeholder, const std::string& system) {
        LanguageChoiceInputs inputs;
        inputs.runMode = mode;
        inputs.placeholder = placeholder;
        inputs.registryPath = kRegPath;
        inputs.systemLanguage = system;
        std::string chosen;
        // ChooseLanguage returns the code through chosen. The following checks require that it
        // also set the list's current code and made that code's table current.
        EXPECT_TRUE(ChooseLanguage(inputs, list_, table_, chosen));
        EXPECT_EQ(list_.currentCode, chosen);
        EXPECT_EQ(table_.GetString(1), L"name " + plat::FromUtf8(chosen));
        return chosen;
    }

    std::optional<std::wstring> Remembered() {
        return plat::RegGetString(plat::RegRoot::CurrentUser, kLanguageKey, L"Language");
    }

    testenv::TempDir temp_;
    CLanguageList list_;
    CLauncherLangTable table_;
};

TEST_F(LanguageChoiceRegistryTest, PlaceholderBeatsRegistryOnlyWhenInstalling) {
    ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::CurrentUser, kLanguageKey));
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::CurrentUser, kLanguageKey, L"Language", L"fr"));
    // Installing with placeholder de overrides the stored fr and writes de back.
    EXPECT_EQ(Choose(rmInstall, "de", "en"), "de");
    EXPECT_EQ(Remembered(), L"de");
    // The value is reset to fr because the install just overwrote it.
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::CurrentUser, kLanguageKey, L"Language", L"fr"));
    EXPECT_EQ(Choose(rmUpdate, "de", "en"), "fr");
}

TEST_F(LanguageChoiceRegistryTest, UnknownCodesFallBackToTheFirstLanguage) {
    // ja has no table, so the choice falls back to English.
    EXPECT_EQ(Choose(rmUpdate, "", "ja"), "en");
    EXPECT_EQ(Choose(rmInstall, "xx", "de"), "en");  // a set but unknown placeholder wins first
    EXPECT_EQ(Choose(rmUpdate, "", "de"), "en");     // the registry now holds "en"
}

TEST_F(LanguageChoiceRegistryTest, UnusableRegistryValuesAreIgnored) {
    // Strings of 60 and 50 characters and a number are all unusable. Each reads as empty, so the
    // system language de is chosen.
    struct Case {
        const char* name;
        plat::RegValue value;
    } cases[] = {
        {"60 characters", {plat::RegType::String, std::wstring(60, L'f'), 0}},
        {"50 characters (no room for the zero)",
         {plat::RegType::String, std::wstring(50, L'f'), 0}},
        {"a number", {plat::RegType::Dword, L"", 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is written again each round because the previous Choose stored de in it.
        ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::CurrentUser, kLanguageKey));
        ASSERT_TRUE(
            plat::RegSetValue(plat::RegRoot::CurrentUser, kLanguageKey, L"Language", c.value));
        EXPECT_EQ(ReadRegistryLanguage(kRegPath), "");
        EXPECT_EQ(Choose(rmUpdate, "", "de"), "de");
    }
    // An expandable string is read like a plain one.
    ASSERT_TRUE(plat::RegSetValue(plat::RegRoot::CurrentUser, kLanguageKey, L"Language",
                                  {plat::RegType::ExpandString, L"fr", 0}));
    EXPECT_EQ(Choose(rmUpdate, "", "de"), "fr");
}

TEST_F(LanguageChoiceRegistryTest, DownloadModeLeavesTheRegistryAlone) {
    // Download mode takes the placeholder but stores nothing.
    EXPECT_EQ(Choose(rmDownload, "de", ""), "de");
    EXPECT_EQ(Remembered(), std::nullopt);
    // SaveLanguage returns false for download mode, while installing stores the code.
    EXPECT_FALSE(SaveLanguage(kRegPath, rmDownload, "de"));
    EXPECT_EQ(Remembered(), std::nullopt);
    EXPECT_TRUE(SaveLanguage(kRegPath, rmInstall, "fr"));
    EXPECT_EQ(Remembered(), L"fr");
}

}  // namespace
