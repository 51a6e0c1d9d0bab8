// The formatter that stands between string tables and numbers, and the folder a player chose.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/wizard/checked_format.h"
#include "launcher/wizard/chosen_folder.h"

namespace {

using Kind = FormatArg::Kind;

// A null `expected` means FormatChecked must return nullopt rather than any text.
struct FormatCase {
    const wchar_t* format;
    std::vector<FormatArg> args;
    std::optional<std::wstring> expected;  // nullopt: refused
};

// Argument text is copied as it is, not read again as a format: the Text "%" in the second case
// prints as a plain percent sign.
TEST(CheckedFormat, FillsOnlyWhatMatchesItsArguments) {
    const FormatCase cases[] = {
        {L"Downloading: %.1f KB of %.1f KB completed...",
         {FormatArg::Real(1.25), FormatArg::Real(2048)},
         L"Downloading: 1.2 KB of 2048.0 KB completed..."},
        {L"%d%s completed...",
         {FormatArg::Integer(40), FormatArg::Text(L"%")},
         L"40% completed..."},
        {L"100%% of %ls", {FormatArg::Text(L"Spiel")}, L"100% of Spiel"},
        {L"[%5d|%-4s|%.2s]",
         {FormatArg::Integer(7), FormatArg::Text(L"ab"), FormatArg::Text(L"xyz")},
         L"[    7|ab  |xy]"},
        {L"%llu bytes", {FormatArg::Integer(int64_t(1) << 40)}, L"1099511627776 bytes"},
        {L"no conversions", {}, L"no conversions"},
        // Refused: a text where a number goes, a count that differs, conversions that write,
        // take their width from the arguments, or ask for a huge field.
        {L"%s of %s", {FormatArg::Real(1), FormatArg::Real(2)}, std::nullopt},
        {L"%d", {}, std::nullopt},
        {L"%d", {FormatArg::Integer(1), FormatArg::Integer(2)}, std::nullopt},
        {L"%n", {FormatArg::Integer(1)}, std::nullopt},
        {L"%*d", {FormatArg::Integer(1), FormatArg::Integer(2)}, std::nullopt},
        {L"%99999999d", {FormatArg::Integer(1)}, std::nullopt},
        {L"%p", {FormatArg::Integer(1)}, std::nullopt},
        {L"ends in %", {}, std::nullopt},
    };
    for (const FormatCase& c : cases) {
        // Each failure is tagged with the format's length. Some cases share a length, such as the
        // two "%d" cases.
        SCOPED_TRACE(std::wstring(c.format).size());
        // Comparing the optionals means a refused case passes only when the result is nullopt. The
        // message prints the expected text, or "(refused)".
        EXPECT_EQ(FormatChecked(c.format, c.args), c.expected) << c.expected.value_or(L"(refused)");
    }
}

// Conversions are listed in the order they appear. "%%" adds no entry, and %u counts as an
// integer. A lone trailing "%" makes the whole result nullopt instead of a shorter list.
TEST(CheckedFormat, ReportsTheKindsOfItsConversions) {
    EXPECT_EQ(FormatConversions(L"%.1f%% (%s) %u"),
              (std::vector<Kind>{Kind::kReal, Kind::kText, Kind::kInteger}));
    EXPECT_EQ(FormatConversions(L"%d %"), std::nullopt);
}

// Outer spaces and one enclosing pair of quotes are removed. Runs of slashes become one slash, and
// trailing slashes are dropped unless the path is just "/". Quotes inside the path are kept.
TEST(ChosenFolder, TypedAndChosenFoldersAreMadePlain) {
    const struct {
        std::wstring typed;
        std::wstring plain;
    } cases[] = {
        {L"  \"/home/p/My Games\" ", L"/home/p/My Games"},
        {L"/srv//games///", L"/srv/games"},
        {L"/", L"/"},
        {L"\"\"", L""},
        {L"/home/p/say \"hi\"", L"/home/p/say \"hi\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseChosenFolder(c.typed), c.plain) << c.typed.size();
}

// The name is not appended when the selection, with its trailing slash dropped, equals the install
// folder, or when it already ends in the name. An empty selection stays empty, and "/" becomes
// "/Demo Quest".
TEST(ChosenFolder, AChosenFolderGetsTheGamesNameUnlessItIsTheInstallFolder) {
    const std::wstring install = L"/opt/Demo Quest";
    const struct {
        std::wstring selected;
        std::wstring result;
    } cases[] = {
        {L"/srv/games", L"/srv/games/Demo Quest"},
        {L"/opt/Demo Quest/", L"/opt/Demo Quest"},
        {L"/", L"/Demo Quest"},
        {L"/home/p/Demo Quest", L"/home/p/Demo Quest"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderWithDefaultName(c.selected, install, L"Demo Quest"), c.result);
}

}  // namespace
