// The text of desktop entries: link names, the quoting of Exec= and reading a recorded value back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/desktop_entry.h"
#include "common/shortcuts.h"

namespace {

TEST(DesktopEntry, ShortcutNamesNumberFromTwo) {
    const struct {
        bool portable;
        int n;
        std::wstring expected;
    } cases[] = {
        {false, 0, L"Demo Game"},
        {true, 0, L"Demo Game Portable"},
        {false, 1, L"Demo Game (2)"},
        {false, 2, L"Demo Game (3)"},
        {true, 1, L"Demo Game Portable (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(ShortcutName(L"Demo Game", c.portable, c.n), c.expected);
    }
}

TEST(DesktopEntry, ExecQuotesTheTargetAndEscapesWhatTheDesktopWouldReadOtherwise) {
    const struct {
        std::string target;
        std::vector<std::string> arguments;
        std::string expected;  // as it stands in the file
    } cases[] = {
        {"/opt/Demo/Launcher.exe", {}, R"("/opt/Demo/Launcher.exe")"},
        {"/opt/My Game/Launcher.exe",
         {"/uninstall", "/home/u/Desktop/My Game Portable.desktop"},
         R"("/opt/My Game/Launcher.exe" /uninstall "/home/u/Desktop/My Game Portable.desktop")"},
        // A quote inside quotes takes a backslash, which the file's own escaping doubles.
        {"/opt/Say \"hi\"/L", {}, R"("/opt/Say \\"hi\\"/L")"},
        // A percent sign would start a field code.
        {"/opt/100%/L", {"50%"}, R"("/opt/100%%/L" 50%%)"},
        // A literal backslash inside quotes ends up as four.
        {"/opt/a\\b/L", {"c\\d"}, R"("/opt/a\\\\b/L" "c\\\\d")"},
        {"/opt/L",
         {"$HOME", "`id`", "a;b", "it's"},
         R"("/opt/L" "\\$HOME" "\\`id\\`" "a;b" "it's")"},
        {"/opt/Игра/L", {"Игра"}, "\"/opt/Игра/L\" Игра"},
        {"/opt/L", {""}, R"("/opt/L" "")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(ComposeExecValue(c.target, c.arguments), c.expected);
    }
}

TEST(DesktopEntry, RecordedValuesReadBackExactly) {
    const std::string values[] = {"/opt/Demo Game/Launcher.exe", " leading blank",
                                  "back\\slash and \\s", "line\nbreak\ttab", "Игра"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        DesktopEntryFields fields;
        fields.name = "Demo";
        fields.target = value;
        const std::string text = ComposeDesktopEntry(fields);
        // One line per key: nothing in the value may start a line of its own.
        EXPECT_EQ(text.find("\n" + std::string(kLinkTargetKey) + "="),
                  text.rfind("\n" + std::string(kLinkTargetKey) + "="));
        EXPECT_EQ(ReadDesktopEntryValue(text, kLinkTargetKey), value);
    }
}

TEST(DesktopEntry, OnlyTheMainGroupCounts) {
    const std::string text =
        "# X-Launcher-Target=/comment\n"
        "[Desktop Action Other]\nX-Launcher-Target=/other\n"
        "[Desktop Entry]\nName=Demo\nX-Launcher-Target = /opt/Demo/Launcher.exe\r\n"
        "[Another Group]\nX-Launcher-Target=/another\n";
    EXPECT_EQ(ReadDesktopEntryValue(text, kLinkTargetKey), "/opt/Demo/Launcher.exe");
    EXPECT_EQ(
        ReadDesktopEntryValue("[Desktop Action Other]\nX-Launcher-Target=/x\n", kLinkTargetKey),
        std::nullopt);
}

}  // namespace
