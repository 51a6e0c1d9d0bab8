/*
 * Checks conversions between argument lists and single command-line strings. BuildArguments and
 * QuoteArgument make one line from a list and SplitArguments reads such a line back;
 * SplitCommandLine also reads the first item as a program name under its own rules, with
 * BuildCommandLine as its counterpart, and LauncherCommandLine makes the argument string from a
 * main-style argv. Round-trip cases require a build followed by a split to give back the same
 * list; the other cases pin the split of given lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/command_line.h"

namespace {

using Args = std::vector<std::wstring>;

TEST(CommandLine, ArgumentsSurviveBuildAndSplit) {
    // Empty arguments, quotes, backslash runs before a quote or at the end, and text beyond ASCII
    // must all survive a build and a split.
    const std::vector<Args> cases = {
        {L"/fast"},
        {L"plain", L"two"},
        {L"with blank", L"tab\there", L"new\nline"},
        {L""},
        {L"a", L"", L"b"},
        {L"\"quoted\""},
        {L"say \"hi\" now"},
        {L"C:\\Program Files\\Game\\"},  // trailing backslash inside quotes
        {L"C:\\dir\\\\"},                // two trailing backslashes, no blank
        {L"back\\\"slash quote"},
        {L"\\\\\\\""},
        {L"a\"\"b", L"\"\"", L"\"\"\""},
        {L"/uninstall", L"C:\\Users\\Ann\\Desktop\\Game.lnk"},
        {L"Ünïcödé ✓", L"\U0001F3AE"},
        {L"\\\\server\\share\\file"},
    };
    for (const Args& args : cases) {
        const std::wstring line = plat::BuildArguments(args);
        EXPECT_EQ(plat::SplitArguments(line), args)
            << "line: " << std::string(line.begin(), line.end());
        // Quoted even when it needs no quotes (a link shown as the uninstall entry writes it).
        for (const std::wstring& arg : args) {
            // true asks for quotes even when the argument needs none; the split must still give
            // back the argument alone.
            const std::wstring quoted = plat::QuoteArgument(arg, true);
            EXPECT_EQ(quoted.front(), L'"');
            EXPECT_EQ(plat::SplitArguments(quoted), Args{arg});
        }
    }
}

TEST(CommandLine, SplitsAsTheSystemDoes) {
    struct Case {
        std::wstring line;
        Args expected;
    };
    // Backslashes count only before a quote. Three before a quote (a\\\"b) give one backslash and
    // a literal quote, so a\"b. Four before a quote give two backslashes and the quote opens a
    // group, so a\\\\"b c" gives a\\b c. Backslashes not before a quote stay as they are.
    const std::vector<Case> cases = {
        {L"", {}},
        {L"   \t ", {}},
        {L"\"abc\" d e", {L"abc", L"d", L"e"}},
        {L"a\\\\\\b d\"e f\"g h", {L"a\\\\\\b", L"de fg", L"h"}},
        {L"a\\\\\\\"b c d", {L"a\\\"b", L"c", L"d"}},
        {L"a\\\\\\\\\"b c\" d e", {L"a\\\\b c", L"d", L"e"}},
        // Two quotes inside a quoted group give one literal quote and close the group.
        {L"a\"b\"\" c d", {L"ab\"", L"c", L"d"}},
        {L"\"a\"\"\"b c\"", {L"a\"b c"}},
        {L"\"\" \"\"", {L"", L""}},
        {L"open \"quote never closed", {L"open", L"quote never closed"}},
        {L"  lead  and\ttrail  ", {L"lead", L"and", L"trail"}},
        {L"/uninstall \"C:\\Games\\My Game\"", {L"/uninstall", L"C:\\Games\\My Game"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::SplitArguments(c.line), c.expected)
            << "line: " << std::string(c.line.begin(), c.line.end());
    }
}

TEST(CommandLine, ProgramNameIsTakenVerbatim) {
    struct Case {
        std::wstring line;
        Args expected;
    };
    // The program name ends at its closing quote, and backslashes in it are never halved.
    // Unquoted, it ends at the first blank and keeps any quote in it, as C:\a\"b shows.
    const std::vector<Case> cases = {
        {L"\"C:\\Program Files\\Launcher.exe\" /fast",
         {L"C:\\Program Files\\Launcher.exe", L"/fast"}},
        // Backslashes before the closing quote of the program stay as they are.
        {L"\"C:\\dir\\\\\" x", {L"C:\\dir\\\\", L"x"}},
        {L"C:\\a\\\"b c", {L"C:\\a\\\"b", L"c"}},
        {L"prog", {L"prog"}},
        {L"\"prog\"glued y", {L"prog", L"glued", L"y"}},  // the program ends at its quote
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::SplitCommandLine(c.line), c.expected)
            << "line: " << std::string(c.line.begin(), c.line.end());
    }
}

TEST(CommandLine, FullCommandLineRoundTrips) {
    // Includes an empty program name and an argument that is itself a quoted path.
    const std::vector<Args> cases = {
        {L"/opt/game/Launcher"},
        {L"/opt/My Game/Launcher", L"/ug", L"/opt/My Game", L"rest"},
        {L"C:\\Program Files\\Game\\Launcher.exe", L"/uninstall", L"\"C:\\Game\""},
        {L"", L"empty program"},
        // A double quote in a program name without blanks is read back verbatim.
        {L"/home/o\"brien/Launcher", L"/u", L"/opt/Game"},
    };
    for (const Args& argv : cases) {
        EXPECT_EQ(plat::SplitCommandLine(plat::BuildCommandLine(argv)), argv);
    }
}

TEST(CommandLine, ArgumentsKeepTheirPlaceWhateverTheProgramHolds) {
    struct Case {
        std::wstring program;
        std::wstring readBack;  // what the one-string form can carry of the name
    };
    // Quotes in a program name cannot survive: the name reads back with them gone, as readBack
    // shows.
    const std::vector<Case> cases = {
        {L"/opt/Demo \"Gold\" Edition/Launcher", L"/opt/Demo Gold Edition/Launcher"},
        {L"/opt/a\" b/Launcher", L"/opt/a b/Launcher"},
        {L"\"Game\"/Launcher", L"Game/Launcher"},
        {L"\"", L""},
    };
    // Arguments holding quotes, blanks, nothing at all or a lone backslash must come back
    // unchanged and in their places, whatever the program name did to the line.
    const Args arguments = {L"/setlongname", L"/opt/a\" b", L"x y", L"\"", L"", L"\\", L"7"};
    for (const Case& c : cases) {
        Args argv = {c.program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Args want = {c.readBack};
        want.insert(want.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(plat::SplitCommandLine(plat::BuildCommandLine(argv)), want);
    }
}

TEST(CommandLine, LauncherSeesTheArgumentsAfterTheProgram) {
    const char* none[] = {"/opt/game/Launcher"};
    // argv[0] is the program and is left out, so one item gives an empty string.
    EXPECT_EQ(plat::LauncherCommandLine(1, none), L"");

    const char* uninstall[] = {"/opt/game/Launcher", "/uninstall",
                               "/home/ann/Desktop/My Game.desktop"};
    // Only the argument with a blank is quoted.
    EXPECT_EQ(plat::LauncherCommandLine(3, uninstall),
              L"/uninstall \"/home/ann/Desktop/My Game.desktop\"");

    const char* download[] = {"Launcher", "/download", "12345", "Ünï"};
    // UTF-8 arguments arrive as wide text.
    EXPECT_EQ(plat::LauncherCommandLine(4, download), L"/download 12345 Ünï");
}

}  // namespace
