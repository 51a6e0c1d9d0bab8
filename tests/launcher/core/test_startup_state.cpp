#include <gtest/gtest.h>

#include "launcher/core/startup_state.h"

namespace {

struct ParseCase {
    const wchar_t* commandLine;
    int rc;
    bool fast, runByClientCritical, runByClient, restart, autoInstall;
    const wchar_t* uninstallPath;
    const wchar_t* modeArgument;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SetsCodeFlagsAndArguments) {
    const ParseCase& c = GetParam();
    StartupState s = ParseCommandLine(c.commandLine);
    EXPECT_EQ(s.rc, c.rc);
    EXPECT_EQ(s.fast, c.fast);
    EXPECT_EQ(s.runByClientCritical, c.runByClientCritical);
    EXPECT_EQ(s.runByClient, c.runByClient);
    EXPECT_EQ(s.restart, c.restart);
    EXPECT_EQ(s.autoInstall, c.autoInstall);
    EXPECT_EQ(s.uninstallPath, c.uninstallPath);
    EXPECT_EQ(s.modeArgument, c.modeArgument);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTable,
    ::testing::Values(
        ParseCase{L"", rcNone, false, false, false, false, false, L"", L""},
        ParseCase{L"/skiptest", rcNone, false, false, false, false, false, L"", L""},
        // The first group that matches ends the parse.
        ParseCase{L"/restart /fast", rcNone, true, false, false, false, false, L"", L""},
        ParseCase{L"/fast /uninstall \"x\"", rcNone, true, false, false, false, false, L"", L""},
        ParseCase{L"/runByClientCritical", rcNone, false, true, false, false, false, L"", L""},
        ParseCase{L"/runByClient", rcNone, false, false, true, false, false, L"", L""},
        ParseCase{L"/restart /auto /crc", rcNone, false, false, false, true, true, L"", L""},
        ParseCase{L"/auto /u x", rcNone, false, false, false, false, true, L"", L""},
        // Switches are case-sensitive substrings, recognised inside longer words.
        ParseCase{L"/FAST", rcNone, false, false, false, false, false, L"", L""},
        ParseCase{L"x/crcy", rcCrc, false, false, false, false, false, L"", L""},
        ParseCase{L"/setlongname \"a\" \"b\" 3", rcSetLongName, false, false, false, false, false,
                  L"", L"\"a\" \"b\" 3"},
        ParseCase{L"/setlongname", rcSetLongName, false, false, false, false, false, L"", L""},
        ParseCase{L"/download 1234 pkg", rcDownload, false, false, false, false, false, L"",
                  L"1234 pkg"},
        ParseCase{L"x /download 77", rcDownload, false, false, false, false, false, L"", L"77"},
        ParseCase{L"/crc", rcCrc, false, false, false, false, false, L"", L""},
        // "/uninstall" is tested before "/u"; quotes stay part of the path.
        ParseCase{L"/uninstall \"/home/a/Game Link\" tail", rcUninstall, false, false, false, false,
                  false, L"\"/home/a/Game Link\"", L""},
        ParseCase{L"/uninstall nothing-quoted", rcUninstall, false, false, false, false, false,
                  L"/uninstall nothing-quoted", L""},
        ParseCase{L"/uninstall \"open", rcUninstall, false, false, false, false, false, L"\"open",
                  L""},
        ParseCase{L"/ug \"/opt/Game\" 1234 rest", rcUninstallTemp, false, false, false, false,
                  false, L"\"/opt/Game\"", L"1234 rest"},
        ParseCase{L"/u /opt/Game", rcUninstallFrom, false, false, false, false, false, L"",
                  L"/opt/Game"},
        ParseCase{L"/u", rcUninstallFrom, false, false, false, false, false, L"", L""}));

TEST(StartupCodeLogName, NamesOnlyTheUninstallCodes) {
    EXPECT_STREQ(StartupCodeLogName(rcNone), "CLogic::rcNone");
    EXPECT_STREQ(StartupCodeLogName(rcUninstall), "CLogic::rcUninstall");
    EXPECT_STREQ(StartupCodeLogName(rcUninstallFrom), "CLogic::rcUninstallFrom");
    for (int rc : {rcUninstallTemp, rcDownload, rcCrc, rcSetLongName}) {
        EXPECT_STREQ(StartupCodeLogName(rc), "CLogic::rcNone") << rc;
    }
}

}  // namespace

namespace {

TEST(BuildLauncherCommandLine, KeepsTheUninstallPathQuotedSoTheParserFindsIt) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring line;
        std::wstring uninstallPath;
        std::wstring modeArgument;
    };
    const Case cases[] = {
        {{L"/uninstall", L"/home/u/Desktop/Game.desktop"},
         L"/uninstall \"/home/u/Desktop/Game.desktop\"",
         L"\"/home/u/Desktop/Game.desktop\"",
         L""},
        {{L"/uninstall", L"/home/u/My Game.desktop"},
         L"/uninstall \"/home/u/My Game.desktop\"",
         L"\"/home/u/My Game.desktop\"",
         L""},
        {{L"/ug", L"/opt/Game", L"4711"}, L"/ug \"/opt/Game\" 4711", L"\"/opt/Game\"", L"4711"},
        {{L"/download", L"1234", L"a b"}, L"/download 1234 \"a b\"", L"", L"1234 \"a b\""},
        {{L"/setlongname", L"/opt/Old", L"/opt/New", L"Old Game", L"New", L"b", L"c", L"7"},
         L"/setlongname \"/opt/Old\" \"/opt/New\" \"Old Game\" \"New\" \"b\" \"c\" 7",
         L"",
         L"\"/opt/Old\" \"/opt/New\" \"Old Game\" \"New\" \"b\" \"c\" 7"},
    };
    for (const Case& c : cases) {
        std::wstring line = BuildLauncherCommandLine(c.args);
        EXPECT_EQ(line, c.line);
        StartupState state = ParseCommandLine(line);
        EXPECT_EQ(state.uninstallPath, c.uninstallPath);
        EXPECT_EQ(state.modeArgument, c.modeArgument);
    }
}

}  // namespace
