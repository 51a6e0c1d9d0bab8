/*
 * Checks that the launcher's startup parser turns an argument list into a single StartupState, and
 * that the command-line builders produce lists that parse back to the state they were meant for,
 * whatever text their values hold. Every round-trip case goes through ExpectEveryRoute, which
 * parses three ways: the list directly, the list after the platform's one-string form, and the
 * launcher's own one-string form. State and Flags build the expected states. HostileValues and
 * ValueBuilders pair each builder with awkward values. Separate tests cover refused input, the
 * exact one-string text, the log names of startup codes and the headless switch.
 */
#include <gtest/gtest.h>

#include <functional>

#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/startup_state.h"
#include "platform/process/command_line.h"
#include "platform/text/text.h"

namespace {

using Args = std::vector<std::wstring>;

// Compared strings are narrowed to UTF-8 so that gtest can print them readably when a check fails.
std::string Narrow(const std::wstring& text) {
    return plat::ToUtf8(text);
}

// Brackets each argument and follows it with a blank, so empty arguments and inner blanks show in
// failure messages; {L"/u", L""} gives "[/u] [] ".
std::string Show(const Args& args) {
    std::string out;
    for (const std::wstring& a : args)
        out += "[" + Narrow(a) + "] ";
    return out;
}

// Compares every field except headless, which only the last test checks. `what` names the route
// and the arguments, so a failure shows which of the three routes went wrong.
void ExpectSameState(const StartupState& got, const StartupState& want, const std::string& what) {
    EXPECT_EQ(got.rc, want.rc) << what;
    EXPECT_EQ(got.fast, want.fast) << what;
    EXPECT_EQ(got.runByClientCritical, want.runByClientCritical) << what;
    EXPECT_EQ(got.runByClient, want.runByClient) << what;
    EXPECT_EQ(got.restart, want.restart) << what;
    EXPECT_EQ(got.autoInstall, want.autoInstall) << what;
    EXPECT_EQ(Narrow(got.uninstallPath), Narrow(want.uninstallPath)) << what;
    EXPECT_EQ(Narrow(got.modeArgument), Narrow(want.modeArgument)) << what;
    EXPECT_EQ(got.error, want.error) << what;
}

// The arguments decided directly, after the process start (program name, one-string form with
// the system's quoting, split again), and after the log's one-string form.
void ExpectEveryRoute(const Args& args, const StartupState& want) {
    // Built once and reused as the suffix of each route's label.
    const std::string what = Show(args);
    ExpectSameState(ParseArguments(args), want, "argv " + what);

    // The launcher's own folder may hold blanks and double quotes (a long name).
    for (const wchar_t* program :
         {L"/opt/My Game/Launcher.exe", L"/opt/Demo \"Gold\" Edition/Launcher.exe"}) {
        // A program name goes first because the one-string form and its split include it; it is
        // erased again so the parser sees the same list as in the direct route.
        Args argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        // If a value with blanks, quotes or backslashes were quoted wrongly, the split would
        // return more or different arguments, and the parsed state would differ from `want`.
        Args split = plat::SplitCommandLine(plat::BuildCommandLine(argv));
        // Guards the erase below: erasing begin() of an empty vector is undefined.
        ASSERT_FALSE(split.empty());
        split.erase(split.begin());
        ExpectSameState(ParseArguments(split), want,
                        "spawned from " + Narrow(program) + " " + what);
    }

    // Third route: the launcher's own one-string form, as written to the log, read back by
    // ParseCommandLine.
    ExpectSameState(ParseCommandLine(BuildLauncherCommandLine(args)), want, "logged " + what);
}

// Expected state for a startup code. The flags and error keep their StartupState defaults, so a
// case with a wrongly set flag or a spurious error still fails.
StartupState State(int rc, std::wstring uninstallPath = L"", std::wstring modeArgument = L"") {
    StartupState s;
    s.rc = rc;
    s.uninstallPath = std::move(uninstallPath);
    s.modeArgument = std::move(modeArgument);
    return s;
}

// Expected state for a flag run. rc and both strings keep their StartupState defaults.
StartupState Flags(bool fast, bool critical, bool byClient, bool restart, bool autoInstall) {
    StartupState s;
    s.fast = fast;
    s.runByClientCritical = critical;
    s.runByClient = byClient;
    s.restart = restart;
    s.autoInstall = autoInstall;
    return s;
}

// The Part's own cases and the order in which switches decide.
TEST(ParseArguments, DecidesInTheOrderOfTheSwitches) {
    struct Case {
        Args args;
        StartupState want;
    };
    // Words before a switch are skipped: {"x", "/download", "77"} still yields rcDownload with
    // "77". The rename case quotes each of its six values, including the empty one as "", and
    // leaves the action id bare.
    const Case cases[] = {
        {{}, State(rcNone)},
        {{L"/skiptest"}, State(rcNone)},
        {{L"/opt/stray", L"word"}, State(rcNone)},
        // The first group that matches ends the parse.
        {{L"/restart", L"/fast"}, Flags(true, false, false, false, false)},
        {{L"/fast", L"/uninstall", L"x"}, Flags(true, false, false, false, false)},
        {{L"/runByClientCritical"}, Flags(false, true, false, false, false)},
        {{L"/runByClient", L"/runByClientCritical"}, Flags(false, true, false, false, false)},
        {{L"/runByClient"}, Flags(false, false, true, false, false)},
        {{L"/restart", L"/auto", L"/crc"}, Flags(false, false, false, true, true)},
        {{L"/auto", L"/u", L"x"}, Flags(false, false, false, false, true)},
        {{L"/FAST"}, State(rcNone)},
        {{L"x/crcy"}, State(rcNone)},
        {{L"/crc"}, State(rcCrc)},
        {{L"/crc", L"/u", L"/opt/Game"}, State(rcCrc)},
        {{L"/setlongname", L"/o", L"/n", L"a", L"b", L"c", L"", L"3"},
         State(rcSetLongName, L"", L"\"/o\" \"/n\" \"a\" \"b\" \"c\" \"\" 3")},
        {{L"/download", L"1234", L"pkg"}, State(rcDownload, L"", L"1234 pkg")},
        {{L"x", L"/download", L"77"}, State(rcDownload, L"", L"77")},
        {{L"/uninstall", L"a", L"/download", L"77"}, State(rcDownload, L"", L"77")},
        // "/uninstall" is decided before "/ug" and "/u"; its quotes stay part of the path.
        {{L"/uninstall", L"/home/a/Game Link", L"/u", L"x"},
         State(rcUninstall, L"\"/home/a/Game Link\"")},
        {{L"/uninstall", L"/a", L"/uninstall", L"/b"}, State(rcUninstall, L"\"/a\"")},
        {{L"/uninstall", L"a", L"/ug", L"b", L"c"}, State(rcUninstall, L"\"a\"")},
        {{L"/ug", L"/opt/Game", L"/opt/Game"},
         State(rcUninstallTemp, L"\"/opt/Game\"", L"/opt/Game")},
        {{L"/u", L"/opt/Game"}, State(rcUninstallFrom, L"", L"/opt/Game")},
        // A folder typed without quotes comes back with single blanks, as the one string held it.
        {{L"/u", L"/opt/My", L"Game"}, State(rcUninstallFrom, L"", L"/opt/My Game")},
        // Every argument after "/u" belongs to the folder, switch text or not.
        {{L"/u", L"/crc"}, State(rcUninstallFrom, L"", L"/crc")},
        {{L"/u", L"/opt/x", L"/uninstall", L"y"},
         State(rcUninstallFrom, L"", L"/opt/x /uninstall y")},
    };
    // Each case goes through all three routes, so the table also fixes how the one-string forms
    // carry these lists.
    for (const Case& c : cases)
        ExpectEveryRoute(c.args, c.want);
}

// Values that hold switch texts, blanks, quotes, backslashes and other text.
std::vector<std::wstring> HostileValues() {
    // Each switch yields four values: the bare switch, the switch inside a path, inside a path
    // with a blank, and inside quotes. For "/u" these are "/u",
    // "/home/x/ufox/Desktop/Game.desktop", "/srv/u games//u" and "\"/u\"".
    const wchar_t* switches[] = {L"/fast",        L"/auto",        L"/u",
                                 L"/ug",          L"/crc",         L"/download",
                                 L"/restart",     L"/runByClient", L"/runByClientCritical",
                                 L"/setlongname", L"/uninstall",   L"/skiptest"};
    std::vector<std::wstring> values;
    for (const wchar_t* s : switches) {
        const std::wstring sw = s;
        values.push_back(sw);
        values.push_back(L"/home/x" + sw + L"fox/Desktop/Game.desktop");
        values.push_back(L"/srv" + sw + L" games/" + sw);
        values.push_back(L"\"" + sw + L"\"");
    }
    // The values below add a lone quote, a trailing backslash, backslashes before a quote, a tab
    // and a newline, a run of quotes, non-ASCII text and a single dash.
    values.push_back(L"/home/a\"b/Game.desktop");
    values.push_back(L"/opt/My Game\\");
    values.push_back(L"C:\\Games\\\\\"x\\");
    values.push_back(L"tab\there and\nline");
    values.push_back(L"\"\"\"");
    values.push_back(L"/opt/Ünïcödé ✓");
    values.push_back(L"-");
    return values;
}

// One way to place a value into a command line. `name` labels the trace and marks the rename
// builders, the only ones allowed to refuse. `build` makes the list. `expect` gives the state that
// list must parse to.
struct Builder {
    const char* name;
    std::function<Args(const std::wstring& value)> build;
    std::function<StartupState(const std::wstring& value)> expect;
};

std::vector<Builder> ValueBuilders() {
    std::vector<Builder> builders = {
        {"uninstall entry", [](const std::wstring& v) { return UninstallEntryArguments(v); },
         [](const std::wstring& v) { return State(rcUninstall, L"\"" + v + L"\""); }},
        {"uninstall from", [](const std::wstring& v) { return UninstallFromArguments(v); },
         [](const std::wstring& v) { return State(rcUninstallFrom, L"", v); }},
        {"temporary uninstaller link",
         [](const std::wstring& v) { return UninstallTempArguments(v, L"/opt/Game"); },
         [](const std::wstring& v) {
             // The link comes back inside quotes as uninstallPath; the fixed folder comes back
             // bare as modeArgument.
             return State(rcUninstallTemp, L"\"" + v + L"\"", L"/opt/Game");
         }},
        {"temporary uninstaller folder",
         [](const std::wstring& v) { return UninstallTempArguments(L"/l.desktop", v); },
         [](const std::wstring& v) { return State(rcUninstallTemp, L"\"/l.desktop\"", v); }},
        {"download rest", [](const std::wstring& v) { return DownloadArguments(4242, {v}); },
         [](const std::wstring& v) { return State(rcDownload, L"", L"4242 " + v); }},
    };
    // Each field of a rename request in turn (fields that hold no double quote).
    for (int field = 0; field < 6; ++field) {
        // Six builders, one per rename field. Each replaces a single field of a fixed request and
        // keeps action id 7.
        builders.push_back({"rename field",
                            [field](const std::wstring& v) {
                                std::vector<std::wstring> f = {L"/opt/Old", L"/opt/New", L"old",
                                                               L"Old",      L"reg",      L"icon"};
                                // `field` is captured by value, so each lambda keeps its own index
                                // after the loop ends.
                                f[size_t(field)] = v;
                                // Empty when the request is refused (see BadArgumentsAreRefused).
                                return SetLongNameArguments({f[0], f[1], f[2], f[3], f[4], f[5], 7})
                                    .value_or(Args{});
                            },
                            [field](const std::wstring& v) {
                                // Must list the same six defaults as the build lambda above.
                                // Putting "x" in field 0 gives "\"x\" \"/opt/New\" \"old\" \"Old\"
                                // \"reg\" \"icon\" 7".
                                std::vector<std::wstring> f = {L"/opt/Old", L"/opt/New", L"old",
                                                               L"Old",      L"reg",      L"icon"};
                                f[size_t(field)] = v;
                                std::wstring mode;
                                for (const std::wstring& x : f)
                                    mode += L"\"" + x + L"\" ";
                                return State(rcSetLongName, L"", mode + L"7");
                            }});
    }
    return builders;
}

// Every builder is tried with every hostile value; the trace names both the builder and the value.
TEST(LauncherCommandLines, AValueNeverChangesTheJob) {
    for (const Builder& b : ValueBuilders()) {
        for (const std::wstring& v : HostileValues()) {
            SCOPED_TRACE(std::string(b.name) + ": " + Narrow(v));
            const Args args = b.build(v);
            if (args.empty()) {
                // Only a rename refuses values: they would change how its request is read back.
                EXPECT_EQ(std::string(b.name), "rename field");
                continue;
            }
            const StartupState want = b.expect(v);
            ExpectEveryRoute(args, want);
            // For the codes that carry a link, args[1] is the link passed to the builder.
            // LinkFromUninstallPath must recover it exactly from the quoted uninstallPath.
            if (want.rc == rcUninstall || want.rc == rcUninstallTemp) {
                EXPECT_EQ(Narrow(LinkFromUninstallPath(ParseArguments(args).uninstallPath)),
                          Narrow(args[1]));
            }
        }
    }
}

TEST(LauncherCommandLines, FlagCommandLinesKeepTheirMeaning) {
    struct Case {
        Args args;
        StartupState want;
    };
    // 2147483647 is the largest signed 32-bit window handle; 2147483648 is refused in
    // BadArgumentsAreRefused.
    const Case cases[] = {
        // A restart in fast mode does not carry the restart flag.
        {RestartArguments(true, true), Flags(true, false, false, false, false)},
        {RestartArguments(false, true), Flags(false, false, false, true, true)},
        {RestartArguments(false, false), Flags(false, false, false, true, false)},
        {ReplacedLauncherArguments(true), Flags(true, false, false, false, false)},
        {ReplacedLauncherArguments(false), State(rcNone)},
        {RunByClientArguments(true), Flags(false, true, false, false, false)},
        {RunByClientArguments(false), Flags(false, false, true, false, false)},
        {AfterRenameArguments(), State(rcNone)},
        {CrcArguments(), State(rcCrc)},
        {DownloadArguments(2147483647), State(rcDownload, L"", L"2147483647")},
    };
    // Same three routes as for the parser's own cases.
    for (const Case& c : cases)
        ExpectEveryRoute(c.args, c.want);
}

TEST(LauncherCommandLines, VeryLongValuesComeBackWhole) {
    // 100000 characters, ending in switch text, so a long value must not lose its tail or have
    // "/u" or "/crc" read as switches.
    const std::wstring longFolder = L"/opt/" + std::wstring(100000, L'u') + L"/u /crc";
    ExpectEveryRoute(UninstallFromArguments(longFolder), State(rcUninstallFrom, L"", longFolder));
    ExpectEveryRoute(UninstallEntryArguments(longFolder),
                     State(rcUninstall, L"\"" + longFolder + L"\""));
}

TEST(ParseArguments, BadArgumentsAreRefused) {
    const char* kNoFolder = "Invalid command line: \"/u\" needs the folder to remove";
    const char* kNoLinkAndFolder =
        "Invalid command line: \"/ug\" needs a link and the folder to remove";
    const char* kNoWindow =
        "Invalid command line: \"/download\" needs the decimal handle of the client window";
    const char* kNotSixFields =
        "Invalid command line: \"/setlongname\" needs six fields and an action id";
    // Exactly the limit. The leading "/" added in the case below makes field 2 one character
    // longer than the limit.
    const std::wstring tooLong(kMaxRenameRequestChars, L'n');
    // Fewer characters than the limit, but each takes two units of the record.
    const std::wstring tooLongBeyondBasicPlane(kMaxRenameRequestChars / 2, L'\U0001F3AE');
    struct Case {
        Args args;
        int rc;
        const char* error;
    };
    // Empty values count as absent: {"/u", "", ""} is refused like a bare "/u". A window handle
    // must be decimal, above zero and no more than 2147483647. A rename needs exactly seven values
    // after its switch.
    const Case cases[] = {
        {{L"/u"}, rcUninstallFrom, kNoFolder},
        {{L"/u", L""}, rcUninstallFrom, kNoFolder},
        {{L"/u", L"", L""}, rcUninstallFrom, kNoFolder},
        {{L"/ug", L"/l", L"", L""}, rcUninstallTemp, kNoLinkAndFolder},
        {{L"/ug"}, rcUninstallTemp, kNoLinkAndFolder},
        {{L"/ug", L"/l"}, rcUninstallTemp, kNoLinkAndFolder},
        {{L"/download"}, rcDownload, kNoWindow},
        {{L"/download", L"/home/x/Game"}, rcDownload, kNoWindow},
        {{L"/download", L"0"}, rcDownload, kNoWindow},
        {{L"/download", L"12ab"}, rcDownload, kNoWindow},
        {{L"/download", L"2147483648"}, rcDownload, kNoWindow},
        {{L"/download", L"99999999999999999999"}, rcDownload, kNoWindow},
        {{L"/setlongname"}, rcSetLongName, kNotSixFields},
        {{L"/setlongname", L"/o", L"/n", L"a", L"b", L"c", L"d"}, rcSetLongName, kNotSixFields},
        {{L"/setlongname", L"/o", L"/n", L"a", L"b", L"c", L"d", L"1", L"x"},
         rcSetLongName,
         kNotSixFields},
        // A quote inside a field would make the copy move other folders than asked.
        {{L"/setlongname", L"/o\" \"/etc", L"/n", L"a", L"b", L"c", L"d", L"1"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" field 1 holds a double quote"},
        {{L"/setlongname", L"/o", L"/n", L"a", L"b", L"c", L"d\"", L"1"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" field 6 holds a double quote"},
        {{L"/setlongname", L"", L"/n", L"a", L"b", L"c", L"d", L"1"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" needs the old and the new folder"},
        {{L"/setlongname", L"/o", L"/n", L"a", L"b", L"c", L"d", L"-1"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" needs a decimal action id"},
        {{L"/setlongname", L"/o", L"/n", L"a", L"b", L"c", L"d", L"4294967296"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" needs a decimal action id"},
        // The request text (field 2 on) must fit the assistant's record whole.
        {{L"/setlongname", L"/o", L"/" + tooLong, L"a", L"b", L"c", L"d", L"1"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" request is too long"},
        {{L"/setlongname", L"/o", L"/n", L"a", tooLongBeyondBasicPlane, L"c", L"d", L"1"},
         rcSetLongName,
         "Invalid command line: \"/setlongname\" request is too long"},
        // A decided flag wins before a value-taking switch is looked at.
        {{L"/fast", L"/u"}, rcNone, ""},
        // The uninstall entry may come without its link.
        {{L"/uninstall"}, rcUninstall, ""},
    };
    // Only the direct route is used here, and the whole error text must match exactly.
    for (const Case& c : cases) {
        StartupState s = ParseArguments(c.args);
        EXPECT_EQ(s.rc, c.rc) << Show(c.args);
        EXPECT_EQ(s.error, c.error) << Show(c.args);
        if (s.rc == rcSetLongName && !s.error.empty()) {
            EXPECT_EQ(Narrow(s.modeArgument), "") << "a refused request reaches no one";
        }
    }
    // The builder refuses what the parser would refuse.
    EXPECT_FALSE(SetLongNameArguments({L"/o\" \"/etc", L"/n", L"a", L"b", L"c", L"d", 1}));
    EXPECT_FALSE(SetLongNameArguments({L"/o", L"/" + tooLong, L"a", L"b", L"c", L"d", 1}));
    EXPECT_FALSE(SetLongNameArguments({L"/o", L"", L"a", L"b", L"c", L"d", 1}));
    // The request text "NEW" "" "" "" "" 4294967295 is 25 characters beside NEW: at the limit it
    // is carried, one character more is refused.
    const std::wstring fits = L"/" + std::wstring(kMaxRenameRequestChars - 26, L'n');
    // 4294967295 is the largest unsigned 32-bit id, which gives the longest id text; 4294967296 is
    // refused above.
    auto longest = SetLongNameArguments({L"/o", fits, L"", L"", L"", L"", 4294967295u});
    ASSERT_TRUE(longest);
    EXPECT_EQ(ParseArguments(*longest).error, "");
    EXPECT_FALSE(SetLongNameArguments({L"/o", fits + L"n", L"", L"", L"", L"", 4294967295u}));
    // The same limit in units of the record when a character takes two.
    const std::wstring fitsInPairs =
        L"/" + std::wstring((kMaxRenameRequestChars - 26) / 2, L'\U0001F3AE');
    EXPECT_TRUE(SetLongNameArguments({L"/o", fitsInPairs, L"", L"", L"", L"", 4294967295u}));
    EXPECT_FALSE(SetLongNameArguments(
        {L"/o", fitsInPairs + L"\U0001F3AE", L"", L"", L"", L"", 4294967295u}));
}

TEST(BuildLauncherCommandLine, ShowsLinksAndRenameFieldsInQuotes) {
    struct Case {
        Args args;
        std::wstring line;
    };
    // Links and rename fields are always quoted. The folder after "/u" stays bare. The download
    // value is quoted here because it holds a blank.
    const Case cases[] = {
        {UninstallEntryArguments(L"/home/u/Desktop/Game.desktop"),
         L"/uninstall \"/home/u/Desktop/Game.desktop\""},
        // A quote inside the link is escaped inside the one quoted value, never cut off.
        {UninstallEntryArguments(L"/home/a\"b/G.desktop"),
         L"/uninstall \"/home/a\\\"b/G.desktop\""},
        {UninstallTempArguments(L"/l", L"/opt/My Game"), L"/ug \"/l\" \"/opt/My Game\""},
        {UninstallFromArguments(L"/opt/Game"), L"/u /opt/Game"},
        {DownloadArguments(1234, {L"a b"}), L"/download 1234 \"a b\""},
        {*SetLongNameArguments({L"/opt/Old", L"/opt/New", L"Old Game", L"New", L"b", L"c", 7}),
         L"/setlongname \"/opt/Old\" \"/opt/New\" \"Old Game\" \"New\" \"b\" \"c\" 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(BuildLauncherCommandLine(c.args)), Narrow(c.line));
}

// Only rcNone, rcUninstall and rcUninstallFrom have names of their own.
TEST(StartupCodeLogName, NamesOnlyTheUninstallCodes) {
    EXPECT_STREQ(StartupCodeLogName(rcNone), "CLogic::rcNone");
    EXPECT_STREQ(StartupCodeLogName(rcUninstall), "CLogic::rcUninstall");
    EXPECT_STREQ(StartupCodeLogName(rcUninstallFrom), "CLogic::rcUninstallFrom");
    // The four other codes all log as "CLogic::rcNone".
    for (int rc : {rcUninstallTemp, rcDownload, rcCrc, rcSetLongName}) {
        EXPECT_STREQ(StartupCodeLogName(rc), "CLogic::rcNone") << rc;
    }
}

}  // namespace

// The switch for runs without a window is a whole argument of its own; as the value of another
// switch it is a path or a name like any other.
TEST(ParseArguments, HeadlessSwitchIsAWholeArgumentAndNeverAValue) {
    // Only headless, rc and fast are checked. The other fields are covered by the earlier tests.
    struct Case {
        Args args;
        bool headless;
        int rc;
        bool fast;
    } cases[] = {
        {{L"--headless"}, true, rcNone, false},
        {{L"/fast", L"--headless"}, true, rcNone, true},
        {{L"--headless", L"/crc"}, true, rcCrc, false},
        {{L"--HEADLESS"}, false, rcNone, false},
        {{L"/headless"}, false, rcNone, false},
        {{L"/opt/games/--headless"}, false, rcNone, false},
        {{L"/uninstall", L"--headless"}, false, rcUninstall, false},
        {{L"/u", L"--headless"}, false, rcUninstallFrom, false},
    };
    // "--headless" does not end the parse: "/crc" after it still decides rc, and "/fast" before it
    // still sets fast. The match is case sensitive, and the switch counts only as a whole
    // argument. As the value of "/uninstall" or "/u" it is a path like any other.
    for (const Case& c : cases) {
        const StartupState state = ParseArguments(c.args);
        // Each case has at least one argument, so front() is valid; the label shows only the first
        // argument.
        const std::string what = plat::ToUtf8(c.args.front()) + " ...";
        EXPECT_EQ(state.headless, c.headless) << what;
        EXPECT_EQ(state.rc, c.rc) << what;
        EXPECT_EQ(state.fast, c.fast) << what;
    }
}
