// A studio's way from a game folder to a player's installation: resource-tool make-launcher with
// its settings file, resource-tool list and fill, and the publisher's --license and
// --keep-user-files, run as real programs; the launcher made from the settings installs, updates
// and starts its game from nginx.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/png_writer.h"
#include "launcher/core/license_text.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// True only if every named program was built; an empty list gives true. Tests use it to skip,
// rather than fail, when a target is not built.
bool Built(std::initializer_list<const char*> programs) {
    for (const char* program : programs) {
        if (!fs::exists(testenv::BuiltProgram(program)))
            return false;
    }
    return true;
}

// A settings file that makes a working launcher; the cases change one line of it.
const std::vector<std::string> kGoodSettings = {
    "# Sky Race",                                   // line 1
    "name = Sky Race",                              // 2
    "short_name = SkyRace",                         // 3
    "registry_path = Software\\Sky\\Race",          // 4
    "client = bin/client",                          // 5
    "client_arguments = --exit-after 5 -windowed",  // 6
    "start_alive_seconds = 2",                      // 7
    "server_url = http://127.0.0.1:8080/",          // 8
    "update_path = /skyrace/",                      // 9
};

// Appends a newline after each line, so the text always ends with one. An empty list gives an
// empty file.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Fixture giving each test a fresh temp folder. SetUp skips the test when Launcher or
// resource-tool is missing.
struct MakeLauncherTest : ::testing::Test {
    testenv::TempDir dir;
    void SetUp() override {
        if (!Built({"Launcher", "resource-tool"}))
            GTEST_SKIP() << "Launcher and resource-tool are not built";
    }
    // Writes the lines as game.launcher and runs make-launcher to produce GameSetup in the same
    // folder. Each call overwrites the previous settings file and output.
    testenv::ToolRun Make(const std::vector<std::string>& lines) {
        testenv::WriteFileText(dir / "game.launcher", Join(lines));
        return testenv::RunBuiltTool(
            "resource-tool",
            {"make-launcher", (dir / "game.launcher").string(), (dir / "GameSetup").string()});
    }
};

}  // namespace

// Each wrong value is named on one line with its line number, and nothing is written.
TEST_F(MakeLauncherTest, EveryWrongValueIsRefusedOnItsLine) {
    // Theme folders for the cases below. flat has a readable config.xml but does not build, "sky
    // theme" has a blank in its folder name, and broken holds unclosed XML.
    fs::create_directories(dir / "flat");
    testenv::WriteFileText(dir / "flat" / "config.xml", "<theme><common/></theme>");
    fs::create_directories(dir / "sky theme");
    testenv::WriteFileText(dir / "sky theme" / "config.xml", "<theme><common/></theme>");
    fs::create_directories(dir / "broken");
    testenv::WriteFileText(dir / "broken" / "config.xml", "<theme><common>");
    // icon.png holds text, so it is not a picture at all.
    testenv::WriteFileText(dir / "icon.png", "not a picture");
    // A picture the launcher shows, but wider than the desktop's icon folders go.
    const std::unique_ptr<CBitmap> wide = CBitmap::Create(1025, 1);
    const std::vector<uint8_t> widePng = EncodePng(*wide);
    // Without this guard, an empty encoding would make the wide.png case test an unreadable file
    // instead of a too-wide one.
    ASSERT_FALSE(widePng.empty());
    testenv::WriteFileBytes(dir / "wide.png", widePng.data(), widePng.size());
    const struct {
        size_t line;  // replaced (1-based), or appended when beyond the end
        // The line that replaces or extends the good settings.
        std::string text;
        // A substring that must appear in the tool's output, not its whole output.
        std::string expected;
    } cases[] = {
        {9, "update_path = /sky", "game.launcher:9: update_path: must end with \"/\""},
        {9, "update_path = sky/", "game.launcher:9: update_path: must start with \"/\""},
        {9, "update_path = /a/../b/", "game.launcher:9: update_path: may not hold an empty"},
        {8, "server_url = ftp://127.0.0.1/", "game.launcher:8: server_url: must start with http"},
        {8, "server_url = http://127.0.0.1:8080/skyrace/",
         "game.launcher:8: server_url: may hold nothing after the host and port"},
        {2, "name = Sky/Race", "game.launcher:2: name: the game name \"Sky/Race\""},
        {2, "name = ..", "game.launcher:2: name:"},
        {3, "short_name = Sky Race", "game.launcher:3: short_name: may not hold blanks"},
        // Longer than a standard installation's record carries to the assistant; a character
        // beyond the Basic Multilingual Plane takes two of its units.
        {2, "name = " + std::string(63, 'N') + "\xF0\x9F\x8F\x81",
         "game.launcher:2: name: longer than the 64"},
        {3, "short_name = " + std::string(33, 'k'),
         "game.launcher:3: short_name: longer than the 32"},
        {4, "registry_path = Software\\" + std::string(252, 'r'),
         "game.launcher:4: registry_path: longer than the 260"},
        {5, "client = bin/" + std::string(252, 'c'),
         "game.launcher:5: client: longer than the 255"},
        {4, "registry_path = Software\\\\Sky", "game.launcher:4: registry_path: holds an empty"},
        {5, "client = ../outside/client", "game.launcher:5: client:"},
        {5, "client = /usr/bin/client", "game.launcher:5: client: must be relative"},
        {7, "start_alive_seconds = 121", "game.launcher:7: start_alive_seconds: must be a whole"},
        {7, "start_alive_seconds = 0", "game.launcher:7: start_alive_seconds: must be a whole"},
        {10, "data_update_url = /list", "game.launcher:10: data_update_url: must start with http"},
        {10, "license_path = /skyrace/", "game.launcher:10: license_path: must name a file"},
        {10, "language = xx", "game.launcher:10: language: the launcher offers en, de, not xx"},
        {10, "promocode = " + std::string(90, 'p'), "game.launcher:10: promocode: the value needs"},
        {10, "colour = blue", "game.launcher:10: colour: unknown key"},
        {10, "update_key = notakey", "game.launcher:10: update_key: \"notakey\" is no public key"},
        {10, "name = Other", "game.launcher:10: name: given again (first on line 2)"},
        {10, "just words", "game.launcher:10: not \"key = value\""},
        {10, "theme = sky theme", "theme: the theme folder name \"sky theme\" holds a blank"},
        {10, "theme = missing", "game.launcher:10: theme: no such folder"},
        {10, "theme = flat", "theme: it does not build"},
        {10, "theme = broken", "theme: the launcher cannot read the theme's config.xml"},
        {10, "icon = icon.png", "icon: "},
        {10, "icon = wide.png", "icon: " + (dir / "wide.png").string() + " is 1025x1 pixels"},
        {8, "# no server", "game.launcher: server_url: missing"},
    };
    // Each case starts from the good settings, so only one value is wrong at a time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines = kGoodSettings;
        // Lines are 1-based. A number past the end (10 here, with 9 good lines) appends the text
        // instead of replacing a line.
        if (c.line <= lines.size())
            lines[c.line - 1] = c.text;
        else
            lines.push_back(c.text);
        const testenv::ToolRun run = Make(lines);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        // Every refusal must also say the launcher was not written, and the output file must not
        // exist afterwards.
        EXPECT_NE(run.output.find("was not written"), std::string::npos) << run.output;
        // Checked after every case: no case may leave GameSetup behind, where it could hide a
        // later case's output.
        EXPECT_FALSE(fs::exists(dir / "GameSetup"));
    }
}

// The longest values a standard installation records are taken.
TEST_F(MakeLauncherTest, TheLongestValuesAnInstallationRecordsAreTaken) {
    // One below each refused length: each value here sits exactly at its limit.
    std::vector<std::string> lines = kGoodSettings;
    // 62 ASCII characters count 62 units, and the four-byte UTF-8 character counts two, giving 64.
    // The refused case uses 63 and reaches 65.
    const std::string name = std::string(62, 'N') + "\xF0\x9F\x8F\x81";  // 64 UTF-16 units
    // 32 characters are taken; the refused case uses 33.
    const std::string shortName(32, 'k');
    // "Software\\" is 9 characters, and 9 + 251 = 260. The refused case uses 252, giving 261.
    const std::string registryPath = "Software\\" + std::string(251, 'r');  // 260
    // "bin/" is 4 characters, and 4 + 251 = 255. The refused case uses 252, giving 256.
    const std::string client = "bin/" + std::string(251, 'c');              // 255
    lines[1] = "name = " + name;
    lines[2] = "short_name = " + shortName;
    lines[3] = "registry_path = " + registryPath;
    lines[4] = "client = " + client;
    const testenv::ToolRun made = Make(lines);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // A successful make reports itself with a "made " line.
    EXPECT_NE(made.output.find("made "), std::string::npos) << made.output;
}

// The made launcher carries the settings where the launcher reads them, and list shows the slots'
// values; fill refuses an update path the launcher would append names to wrongly.
TEST_F(MakeLauncherTest, ListShowsTheSlotValuesAndFillChecksTheUpdatePath) {
    std::vector<std::string> lines = kGoodSettings;
    lines.push_back("language = de");
    lines.push_back("promocode = SPRING24");
    // A key in the accepted form; the same text must come back in the UPDATE_KEYS listing.
    const std::string key = "0ttdLLuIQzuTTaGVpFaEsdNtYbNXfl3c0aw3vhW2DF4=";
    lines.push_back("update_key = " + key);
    const testenv::ToolRun made = Make(lines);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string exe = (dir / "GameSetup").string();
    // Checks that the owner-execute bit is set: OR-ing it in changes nothing only if it is already
    // there.
    EXPECT_TRUE(fs::status(exe).permissions() ==
                (fs::status(exe).permissions() | fs::perms::owner_exec));

    // SERVER_URL takes two values, and both show in the listing.
    const testenv::ToolRun filled = testenv::RunBuiltTool(
        "resource-tool", {"fill", exe, "SERVER_URL", "http://a.example/", "http://b.example/"});
    ASSERT_EQ(filled.exitCode, 0) << filled.output;
    const testenv::ToolRun list = testenv::RunBuiltTool("resource-tool", {"list", exe});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // Each listed line is the slot name, two numbers, then the values, all tab-separated. A line
    // ending right after the numbers is an empty slot. UPDATE_PATH is empty here although the
    // settings give update_path, so make-launcher does not put that value into the slot.
    for (const char* line :
         {"SERVER_URL\t133\t145\thttp://a.example/\thttp://b.example/\n", "UPDATE_PATH\t134\t146\n",
          "LANGUAGE\t135\t47\tde\n", "PROMOCODE\t138\t80\tSPRING24\n", "REFERRER_ID\t137\t82\n"})
        EXPECT_NE(list.output.find(line), std::string::npos) << line << " in\n" << list.output;
    EXPECT_NE(list.output.find("UPDATE_KEYS\t139\t128\t" + key + "\n"), std::string::npos)
        << list.output;

    // A value the launcher would use wrongly: it appends names to the update path, and asks the
    // servers for the update path from their root.
    const struct {
        const char* slot;
        const char* value;
        // A substring the refusal message must contain.
        const char* expected;
    } refused[] = {
        {"UPDATE_PATH", "/sky", "UPDATE_PATH /sky"},
        {"UPDATE_PATH", "sky/", "UPDATE_PATH sky/"},
        {"UPDATE_PATH", "/a b/", "UPDATE_PATH /a b/"},
        {"SERVER_URL", "http://127.0.0.1:8080/skyrace/",
         "SERVER_URL http://127.0.0.1:8080/skyrace/: may hold nothing after the host and port"},
        {"SERVER_URL", "ftp://a.example/", "SERVER_URL ftp://a.example/: must start with http"},
    };
    // The whole file is captured here, so the comparison below shows that no refused fill wrote
    // anything.
    const std::string beforeRefusals = testenv::ReadFileText(exe);
    for (const auto& bad : refused) {
        const testenv::ToolRun run =
            testenv::RunBuiltTool("resource-tool", {"fill", exe, bad.slot, bad.value});
        EXPECT_EQ(run.exitCode, 1) << bad.value << ": " << run.output;
        EXPECT_NE(run.output.find(bad.expected), std::string::npos) << run.output;
    }
    // Comparing with == inside EXPECT_TRUE limits a failure message to the text given here,
    // instead of printing both file contents.
    EXPECT_TRUE(testenv::ReadFileText(exe) == beforeRefusals) << "a refused fill changed the file";
    // A path that starts and ends with "/" is accepted and then listed as the slot's value.
    ASSERT_EQ(
        testenv::RunBuiltTool("resource-tool", {"fill", exe, "UPDATE_PATH", "/sky/"}).exitCode, 0);
    EXPECT_NE(testenv::RunBuiltTool("resource-tool", {"list", exe})
                  .output.find("UPDATE_PATH\t134\t146\t/sky/\n"),
              std::string::npos);
}

// A launcher made from one whose slots were filled before carries only what the settings say:
// a slot's value would win over the settings' server and update path.
TEST_F(MakeLauncherTest, TheSlotsOfTheBaseLauncherAreNotCarriedOver) {
    const fs::path base = dir / "FilledBase";
    // The base is a copy of the built Launcher, so filling it leaves the built program as it was.
    fs::copy_file(testenv::BuiltProgram("Launcher"), base);
    // Fills four slots of the base; each fill must succeed before the base is used.
    for (const std::vector<std::string>& fill :
         {std::vector<std::string>{"SERVER_URL", "http://old.example/"},
          std::vector<std::string>{"UPDATE_PATH", "/old/"},
          std::vector<std::string>{"PROMOCODE", "OLDCODE"},
          std::vector<std::string>{"UPDATE_KEYS",
                                   "0ttdLLuIQzuTTaGVpFaEsdNtYbNXfl3c0aw3vhW2DF4="}}) {
        std::vector<std::string> args = {"fill", base.string()};
        args.insert(args.end(), fill.begin(), fill.end());
        ASSERT_EQ(testenv::RunBuiltTool("resource-tool", args).exitCode, 0) << fill[0];
    }
    std::vector<std::string> lines = kGoodSettings;
    lines.push_back("promocode = NEWCODE");
    testenv::WriteFileText(dir / "game.launcher", Join(lines));
    const std::string exe = (dir / "GameSetup").string();
    const testenv::ToolRun made = testenv::RunBuiltTool(
        "resource-tool", {"make-launcher", (dir / "game.launcher").string(), exe, base.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const testenv::ToolRun list = testenv::RunBuiltTool("resource-tool", {"list", exe});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // Slots filled in the base come out empty. Only PROMOCODE has a value, and it is the settings'
    // NEWCODE, not the base's OLDCODE.
    for (const char* line : {"SERVER_URL\t133\t145\n", "UPDATE_PATH\t134\t146\n",
                             "PROMOCODE\t138\t80\tNEWCODE\n", "UPDATE_KEYS\t139\t128\n"})
        EXPECT_NE(list.output.find(line), std::string::npos) << line << " in\n" << list.output;
}

// A theme folder of the studio's becomes the default theme, with the shipped fonts since it brings
// none, and the icon replaces the launcher's.
TEST_F(MakeLauncherTest, TheStudiosThemeAndIconAreCarried) {
    // archive-tool is needed to unpack the archive the made launcher carries.
    if (!Built({"archive-tool"}))
        GTEST_SKIP() << "archive-tool is not built";
    fs::copy(testenv::SourceDir() / "resources" / "archive" / "theme_sola", dir / "skytheme",
             fs::copy_options::recursive);
    // With its fonts removed, the theme brings none, so any font found later was added by
    // make-launcher.
    fs::remove_all(dir / "skytheme" / "fonts");
    std::vector<std::string> lines = kGoodSettings;
    lines.push_back("theme = skytheme");
    lines.push_back("icon = sky.png");
    // A PNG from the same theme serves as the icon.
    fs::copy_file(
        testenv::SourceDir() / "resources" / "archive" / "theme_sola" / "images" / "checkbox.png",
        dir / "sky.png");
    const testenv::ToolRun made = Make(lines);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string exe = (dir / "GameSetup").string();
    // The icon is read back as resource type ICON, id 101, and must equal sky.png byte for byte.
    ASSERT_EQ(testenv::RunBuiltTool("resource-tool",
                                    {"extract", exe, "ICON", "101", (dir / "icon.out").string()})
                  .exitCode,
              0);
    EXPECT_EQ(testenv::ReadFileBytes(dir / "icon.out"), testenv::ReadFileBytes(dir / "sky.png"));
    // The resource of type ZIP, id 130, is saved as archive.rar and unpacked with archive-tool, so
    // archive-tool must accept it.
    ASSERT_EQ(testenv::RunBuiltTool("resource-tool",
                                    {"extract", exe, "ZIP", "130", (dir / "archive.rar").string()})
                  .exitCode,
              0);
    ASSERT_EQ(testenv::RunBuiltTool("archive-tool", {"extract", (dir / "archive.rar").string(),
                                                     (dir / "archive").string()})
                  .exitCode,
              0);
    // The theme lands under theme_ plus its folder name, and it holds a font it did not bring.
    EXPECT_TRUE(fs::exists(dir / "archive" / "theme_skytheme" / "fonts" / "DejaVuSans.ttf"));
    const std::string config = testenv::ReadFileText(dir / "archive" / "config.xml");
    const size_t ours = config.find("<theme name=\"skytheme\" path=\"theme_skytheme\"/>");
    ASSERT_NE(ours, std::string::npos) << config;
    // The studio's theme entry must come before plumo's in config.xml.
    EXPECT_LT(ours, config.find("<theme name=\"plumo\""));
    // The settings reach config.xml: the game name, the client, the update path, a license URL
    // formed as update_path plus "license", and start_alive_seconds as aliveSeconds.
    for (const char* value :
         {"<fullName>Sky Race</fullName>", "<Process>bin/client</Process>",
          "<urlUpdate>/skyrace/</urlUpdate>", "<urlLicense>/skyrace/license</urlLicense>",
          "<StartRule aliveSeconds=\"2\"/>"})
        EXPECT_NE(config.find(value), std::string::npos) << value << " in\n" << config;
}

// The terms as the launcher reads them from what --license wrote, in either form.
TEST(PublisherLicense, TheLauncherReadsTheTermsItWrites) {
    if (!Built({"publisher"}))
        GTEST_SKIP() << "publisher is not built";
    testenv::TempDir dir;
    fs::create_directories(dir / "game");
    testenv::WriteFileText(dir / "game" / "readme.txt", "hello");
    const struct {
        const char* file;
        std::string text;
        const char* shown;
    } cases[] = {
        {"terms.txt", "Terms.\n\n1. Play <fair> & well.\n",
         "Terms.\n\n1. Play &lt;fair&gt; & well."},
        {"terms.txt", "\xEF\xBB\xBFWindows\r\nlines\r\n", "Windows\nlines"},
        {"terms.html",
         "<html><head><title>x</title></head><body><p>First</p><ul><li>one</li></ul></body></html>",
         "<p>First</p><ul><li>one</li></ul>"},
        {"terms.htm", "<h1>Rules</h1>a<br/>b", "<h1>Rules</h1>a\nb"},
    };
    // Each case writes one terms file, publishes into the same out folder, and reads back the
    // license written there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testenv::WriteFileText(dir / c.file, c.text);
        const testenv::ToolRun run = testenv::RunBuiltTool(
            "publisher", {"--client-version", "1.0.0", "--license", (dir / c.file).string(),
                          (dir / "game").string(), (dir / "out").string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // LicenseTextFromDocument is the launcher's reader, so its result is the text a player
        // sees. By the cases, plain text keeps "&" as is but turns "<" and ">" into entities. A
        // byte order mark and CR before LF are dropped, and trailing line ends go. An .html file
        // keeps only its body, and <br/> becomes a line break.
        const std::optional<std::string> shown =
            LicenseTextFromDocument(testenv::ReadFileText(dir / "out" / "license"));
        ASSERT_TRUE(shown.has_value()) << testenv::ReadFileText(dir / "out" / "license");
        EXPECT_EQ(*shown, c.shown);
    }
    // What a plain text file served in its place gives the launcher: no terms at all.
    EXPECT_FALSE(LicenseTextFromDocument("Sky Race terms.\n").has_value());
    EXPECT_FALSE(LicenseTextFromDocument("<LICENSE></LICENSE>").has_value());
    // Terms that would show nothing, or text that is not UTF-8, are refused before publishing.
    for (const std::string& bad : {std::string("  \n\n"), std::string("caf\xE9\n")}) {
        testenv::WriteFileText(dir / "bad.txt", bad);
        const testenv::ToolRun run = testenv::RunBuiltTool(
            "publisher", {"--client-version", "1.0.0", "--license", (dir / "bad.txt").string(),
                          (dir / "game").string(), (dir / "out2").string()});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // The error names the --license option.
        EXPECT_NE(run.output.find("--license"), std::string::npos) << run.output;
        // A refused publish writes no manifest.
        EXPECT_FALSE(fs::exists(dir / "out2" / "update.xml"));
    }
}

// The preset is printed, lands in the manifest, and a published file it covers is named.
TEST(PublisherKeepUserFiles, ThePresetIsConfirmedAndWarnsAboutPublishedFiles) {
    if (!Built({"publisher"}))
        GTEST_SKIP() << "publisher is not built";
    testenv::TempDir dir;
    fs::create_directories(dir / "game");
    testenv::WriteFileText(dir / "game" / "readme.txt", "hello");
    testenv::WriteFileText(dir / "game" / "default.cfg", "volume=5");
    const testenv::ToolRun run =
        testenv::RunBuiltTool("publisher", {"--client-version", "1.0.0", "--keep-user-files",
                                            (dir / "game").string(), (dir / "out").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("keeps the players' files: the folder saves\\"), std::string::npos)
        << run.output;
    // default.cfg matches the preset's *\*.cfg pattern, so the warning names it. readme.txt
    // matches no pattern and draws no warning.
    EXPECT_NE(run.output.find("warning: default.cfg is published but ignored"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("readme.txt is published but ignored"), std::string::npos);
    const std::string manifest = testenv::ReadFileText(dir / "out" / "update.xml");
    // The manifest must hold the folder and both patterns of the preset.
    for (const char* entry : {"saves\\", "*\\*.cfg", "*\\*.ini"})
        EXPECT_NE(manifest.find(entry), std::string::npos) << entry << " in\n" << manifest;
}

// The whole way: a launcher made from a settings file installs the game from nginx as a player's
// guest installation, starts its client, and the installed launcher takes the next build while
// the player's saves and settings stay.
TEST_F(MakeLauncherTest, MadeLauncherInstallsUpdatesAndStartsItsGame) {
    if (!Built({"publisher", "sample-client"}))
        GTEST_SKIP() << "publisher and sample-client are not built";
    // Program() gives an empty path when nginx cannot be found.
    if (testenv::NginxServer::Program().empty())
        GTEST_SKIP() << "nginx is not installed";
    const fs::path game = dir / "skyrace";
    fs::create_directories(game / "bin");
    fs::create_directories(game / "data");
    // The built sample-client becomes bin/client, the path named by the settings' client line.
    fs::copy_file(testenv::BuiltProgram("sample-client"), game / "bin" / "client");
    testenv::WriteFileText(game / "data" / "version.txt", "1.0.0");
    testenv::WriteFileText(dir / "terms.txt", "Sky Race terms.\n");
    const fs::path www = dir / "www";
    // Publishes the game folder as the given version into www/skyrace, with the user-file preset
    // and the terms, for nginx to serve.
    auto publish = [&](const std::string& version) {
        const testenv::ToolRun run = testenv::RunBuiltTool(
            "publisher", {"--client-version", version, "--keep-user-files", "--license",
                          (dir / "terms.txt").string(), game.string(), (www / "skyrace").string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    };
    publish("1.0.0");
    // nginx starts after the first publish, so version 1.0.0 is already in place when the launcher
    // made next installs.
    testenv::NginxServer nginx(www);
    ASSERT_TRUE(nginx.Started()) << nginx.Why();

    std::vector<std::string> lines = kGoodSettings;
    lines[7] = "server_url = " + nginx.Url("/");
    const testenv::ToolRun made = Make(lines);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const fs::path home = dir / "home";
    const fs::path installed = home / "Games" / "Sky Race";
    fs::create_directories(home);
    // Runs a shell command in cwd with DISPLAY and WAYLAND_DISPLAY unset, HOME set to the temp
    // home, and a sandbox root under the temp folder. timeout stops the command after 120 seconds.
    auto run = [&](const fs::path& cwd, const std::string& command) {
        return testenv::RunShellCommand(
            "cd " + testenv::ShellQuote(cwd.string()) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + testenv::ShellQuote(home.string()) +
            " LAUNCHER_SANDBOX_ROOT=" + testenv::ShellQuote((dir / "sandbox").string()) +
            " timeout 120 " + command);
    };
    const testenv::ToolRun install =
        run(dir.path(), "./GameSetup --headless --guest --install-folder " +
                            testenv::ShellQuote(installed.string()));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    EXPECT_NE(install.output.find("Installed Sky Race 1.0.0"), std::string::npos) << install.output;
    EXPECT_EQ(testenv::ReadFileBytes(installed / "bin" / "client"),
              testenv::ReadFileBytes(game / "bin" / "client"));
    EXPECT_EQ(testenv::ReadFileText(installed / "data" / "version.txt"), "1.0.0");
    // The launcher must have fetched the manifest from the update path on the server.
    EXPECT_NE(nginx.AccessLog().find("GET /skyrace/update.rxml"), std::string::npos);

    fs::create_directories(installed / "saves");
    testenv::WriteFileText(installed / "saves" / "slot1.sav", "lap 1:02");
    testenv::WriteFileText(installed / "settings.cfg", "volume=7");
    // The new build differs from the first only in version.txt.
    testenv::WriteFileText(game / "data" / "version.txt", "1.0.1");
    publish("1.0.1");
    // The installed launcher, run from its own folder, must take version 1.0.1 and then start the
    // client.
    const testenv::ToolRun update = run(installed, "./Launcher.exe --headless");
    ASSERT_EQ(update.exitCode, 0) << update.output;
    EXPECT_NE(update.output.find("Started"), std::string::npos) << update.output;
    EXPECT_EQ(testenv::ReadFileText(installed / "data" / "version.txt"), "1.0.1");
    EXPECT_EQ(testenv::ReadFileText(installed / "saves" / "slot1.sav"), "lap 1:02");
    EXPECT_EQ(testenv::ReadFileText(installed / "settings.cfg"), "volume=7");
}
