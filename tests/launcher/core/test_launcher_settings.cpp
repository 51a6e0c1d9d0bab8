// The settings a player or administrator changes with "--set" and reads with "--settings": each
// one lands where the launcher's own reader finds it, and a refused run writes nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "common/machine_registry_names.h"
#include "launcher/config/debug_mode.h"
#include "launcher/config/language_choice.h"
#include "launcher/config/preinit_config.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/startup_state.h"
#include "launcher/update/downloader.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Registry path the fixture hands to ApplySettings through scope_ and that every reader below is
// given, so a value written by a run is read back from the same key.
constexpr const char* kRegPath = "Software\\DemoGames\\DemoQuest";

// Every file of a folder with its bytes: what a refused run must leave as it was.
std::map<std::string, std::string> FolderContent(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // The error_code overloads make iteration stop at the first error instead of throwing; a
    // folder that cannot be read gives an empty map.
    std::error_code ec;
    // Keys are paths relative to the folder and values the file text, so two snapshots compare
    // equal only if no file was added, removed or rewritten; files named ".lock" are left out of
    // the comparison.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().filename() != ".lock")
            files[it->path().lexically_relative(folder).string()] =
                testenv::ReadFileText(it->path());
    return files;
}

// Each test gets a fresh temporary folder holding both registry roots, so settings written by one
// test are never seen by another.
class LauncherSettings : public ::testing::Test {
protected:
    // Both roots are redirected before any Set call. The scope accepts only the themes plumo and
    // sola and the languages en and de. groupExists answers true only for "users" and "games", so
    // InstallGroup accepts only those two here.
    void SetUp() override {
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, temp_ / "hkcu");
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, temp_ / "hklm");
        scope_.regPath = kRegPath;
        scope_.themes = {"plumo", "sola"};
        scope_.languages = {"en", "de"};
        scope_.installFolder = L"/opt/Demo Quest";
        scope_.groupExists = [](const std::string& name) {
            return name == "users" || name == "games";
        };
    }
    // Undoes SetUp's redirection of both roots, the same way the process test ends.
    void TearDown() override {
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, {});
    }

    // Runs one settings run with the fixture's scope; the result carries the exit code, the
    // printed output and one string per refusal.
    SettingsRun Set(const std::vector<std::wstring>& assignments) {
        return ApplySettings(scope_, assignments);
    }

    // Holds both registry folders, so FolderContent(temp_.path()) sees every write of a run.
    testenv::TempDir temp_;
    SettingsScope scope_;
};

// The theme the start-up would load, as it picks it from the registry and the configuration.
std::string ChosenThemePath() {
    // The configuration lists both themes of the scope; with "Theme" emptied, the round-trip case
    // expects theme_plumo, and "none" would show that no theme was found at all.
    tinyxml2::XMLDocument config;
    config.Parse(
        "<launcher><themes><theme name=\"plumo\" path=\"theme_plumo\"/>"
        "<theme name=\"sola\" path=\"theme_sola\"/></themes></launcher>");
    return ChooseThemePath(config.FirstChildElement(), ReadThemeNameFromRegistry(kRegPath))
        .value_or("none");
}

// For each case: set the value, read it back with the launcher's reader, find it in the report,
// then empty it and check that the reader returns its default again.
TEST_F(LauncherSettings, EverySettingRoundTripsToTheLaunchersOwnReader) {
    const std::wstring regPath = plat::FromUtf8(kRegPath);
    const struct {
        const char* name;
        const char* value;
        // What the launcher itself reads, after the value was set and after it was emptied.
        std::function<std::string()> read;
        // What read() returns right after the assignment was stored.
        const char* readSet;
        // What read() returns after "NAME=" removed the value.
        const char* readDefault;
    } cases[] = {
        {"DownloadSpeedLimit", "4294967295",
         [&] { return std::to_string(ReadDownloadSpeedLimit(regPath)); }, "4294967295", "0"},
        {"DownloadSpeedLimit", "0", [&] { return std::to_string(ReadDownloadSpeedLimit(regPath)); },
         "0", "0"},
        {"InstallGroup", "games",
         [&] {
             // InstallGroup is the machine setting: it is read from LocalMachine, and "(missing)"
             // marks the absent value after it was emptied.
             return plat::ToUtf8(
                 plat::RegGetString(plat::RegRoot::LocalMachine, regPath, kInstallGroupValue)
                     .value_or(L"(missing)"));
         },
         "games", "(missing)"},
        {"Theme", "sola", [] { return ChosenThemePath(); }, "theme_sola", "theme_plumo"},
        {"DebugMode", "1", [&] { return std::string(ReadDebugMode(regPath) ? "on" : "off"); }, "on",
         "off"},
        {"Language", "de", [&] { return ReadRegistryLanguage(regPath); }, "de", ""},
    };
    for (const auto& c : cases) {
        // Failures inside the loop are labelled with the assignment of the case.
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const std::string assignment = std::string(c.name) + "=" + c.value;
        const SettingsRun set = Set({plat::FromUtf8(assignment)});
        EXPECT_EQ(set.exitCode, 0);
        EXPECT_TRUE(set.refusals.empty());
        // An accepted assignment is echoed as one "Set NAME=VALUE" line.
        EXPECT_EQ(set.out, "Set " + assignment + "\n");
        EXPECT_EQ(c.read(), c.readSet);
        // The newlines on both sides require a whole report line, so "DownloadSpeedLimit=0" cannot
        // match inside "DownloadSpeedLimit=0123".
        EXPECT_NE(SettingsReport(scope_).find("\n" + assignment + "\n"), std::string::npos)
            << SettingsReport(scope_);

        // Empty: the value goes, and the launcher's default applies again.
        ASSERT_EQ(Set({plat::FromUtf8(std::string(c.name) + "=")}).exitCode, 0);
        // Checked after an empty assignment that itself must succeed; for the limit, 0 is both the
        // set value and the default.
        EXPECT_EQ(c.read(), c.readDefault);
    }
}

// Several settings in one run, with a limit the wizard had written in lower case beforehand.
TEST_F(LauncherSettings, SeveralInOneRunAndTheWizardsValueIsReplacedNotDoubled) {
    // The wizard wrote the limit in another letter case: the store finds values without regard
    // to case, so the setting replaces it.
    const std::wstring regPath = plat::FromUtf8(kRegPath);
    ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::CurrentUser, regPath));
    // Written as a DWORD under the lowercase name, so replacing it depends on the case-insensitive
    // lookup.
    ASSERT_TRUE(plat::RegSetDword(plat::RegRoot::CurrentUser, regPath, L"downloadspeedlimit", 7));
    const SettingsRun run =
        Set({L"DownloadSpeedLimit=2000000", L"Theme=sola", L"DebugMode=1", L"Language=en"});
    // On failure, the first refusal is printed to explain it.
    ASSERT_EQ(run.exitCode, 0) << (run.refusals.empty() ? "" : run.refusals[0]);
    EXPECT_EQ(ReadDownloadSpeedLimit(regPath), 2000000u);
    const std::vector<std::wstring> names =
        plat::RegListValues(plat::RegRoot::CurrentUser, regPath);
    // Only one value may remain under the user key: the lowercase one was overwritten rather than
    // joined by a second, and the other three settings of the run add no value here.
    EXPECT_EQ(names.size(), 1u);
    // The unset InstallGroup still gets a report line, with an empty value.
    const std::string report = SettingsReport(scope_);
    for (const char* line : {"\nDownloadSpeedLimit=2000000\n", "\nTheme=sola\n", "\nDebugMode=1\n",
                             "\nLanguage=en\n", "\nInstallGroup=\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
}

// Every refused run must exit with 2, print no "Set" line, give exactly one refusal per problem
// and leave the temporary folder byte for byte as it was.
TEST_F(LauncherSettings, RefusedNamesAndValuesSayWhyAndWriteNothing) {
    // Two values are stored first, so the snapshot is not empty and an overwrite would show.
    ASSERT_EQ(Set({L"Theme=plumo", L"InstallGroup=users"}).exitCode, 0);
    // The reference state that every refused run below is compared with.
    const auto before = FolderContent(temp_.path());
    // Each expected line is a prefix of the refusal text; names are case-sensitive, so "theme" is
    // unknown.
    const struct {
        const wchar_t* assignment;
        const char* line;
    } cases[] = {
        {L"Speed=5",
         "unknown setting \"Speed\" (the settings are DownloadSpeedLimit, "
         "InstallGroup, Theme, DebugMode, Language)"},
        {L"theme=sola", "unknown setting \"theme\""},
        {L"Theme", "\"Theme\" is no NAME=VALUE assignment"},
        {L"UninstallString=/bin/sh", "UninstallString cannot be set"},
        {L"DownloadSpeedLimit=4294967296",
         "DownloadSpeedLimit: \"4294967296\" is not a whole number of bytes per second from 0 to "
         "4294967295"},
        {L"DownloadSpeedLimit=-1", "DownloadSpeedLimit: \"-1\" is not a whole number"},
        {L"DownloadSpeedLimit= 100", "DownloadSpeedLimit: \" 100\" is not a whole number"},
        {L"DownloadSpeedLimit=1e6", "DownloadSpeedLimit: \"1e6\" is not a whole number"},
        {L"DebugMode=2", "DebugMode: \"2\" is not 0 (off) or 1 (on)"},
        {L"DebugMode=yes", "DebugMode: \"yes\" is not 0 (off) or 1 (on)"},
        {L"Theme=Sola", "Theme: \"Sola\" is not a theme of this launcher (plumo, sola)"},
        {L"Language=fr", "Language: \"fr\" is not a language of this launcher (en, de)"},
        {L"InstallGroup=nobody-here", "InstallGroup: this system has no group \"nobody-here\""},
        {L"InstallGroup=../root", "InstallGroup: \"../root\" is not a group name"},
        {L"InstallGroup=-g", "InstallGroup: \"-g\" is not a group name"},
        {L"Theme=so\nla", "Theme: \"so\\x0Ala\" is not a theme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.assignment));
        // Alone, and after an accepted assignment that must not be written either.
        const std::wstring accepted =
            std::wstring(c.assignment).starts_with(L"DebugMode") ? L"Language=de" : L"DebugMode=1";
        for (const std::vector<std::wstring>& run :
             {std::vector<std::wstring>{c.assignment},
              std::vector<std::wstring>{accepted, c.assignment}}) {
            const SettingsRun refused = Set(run);
            EXPECT_EQ(refused.exitCode, 2);
            // The accepted companion is not echoed either, since nothing of the run is written.
            EXPECT_EQ(refused.out, "");
            ASSERT_EQ(refused.refusals.size(), 1u);
            EXPECT_EQ(refused.refusals[0].find(c.line), 0u) << refused.refusals[0];
            EXPECT_EQ(FolderContent(temp_.path()), before);
        }
    }
    // Two valid values for one name are still refused.
    const SettingsRun twice = Set({L"Theme=sola", L"Theme=plumo"});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_EQ(twice.refusals, std::vector<std::string>{"Theme is given twice"});
    // Given twice is said even when the first value was refused for itself.
    const SettingsRun refusedThenAgain = Set({L"Theme=Sola", L"Theme=plumo"});
    ASSERT_EQ(refusedThenAgain.refusals.size(), 2u);
    EXPECT_EQ(refusedThenAgain.refusals[1], "Theme is given twice");
    // Every refusal of a run is named, one line each.
    EXPECT_EQ(Set({L"A=1", L"DebugMode=9", L"Language=xx"}).refusals.size(), 3u);
    EXPECT_EQ(FolderContent(temp_.path()), before);
}

// The machine's setting is written first: when the player may not write it, the player's own
// settings of the same run stay as they were too.
TEST_F(LauncherSettings, AMachineSettingThatCannotBeWrittenStopsTheRunBeforeTheUsersSettings) {
    // A regular file where a folder is needed, so the machine root below it cannot be created.
    testenv::WriteFileText(temp_ / "not-a-folder", "");
    plat::SetRegistryLocation(plat::RegRoot::LocalMachine, temp_ / "not-a-folder" / "hklm");
    // Theme comes first in the list, yet the machine setting is attempted first.
    const SettingsRun run = Set({L"Theme=sola", L"InstallGroup=games"});
    // Exit code 1 marks a failed write, unlike 2 for a refused assignment.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.refusals.size(), 1u);
    EXPECT_EQ(run.refusals[0].find("InstallGroup could not be stored in the machine registry"), 0u)
        << run.refusals[0];
    // An empty name means the theme never reached the user key.
    EXPECT_EQ(ReadThemeNameFromRegistry(kRegPath), "");
}

TEST_F(LauncherSettings, TheUninstallEntryOfAStandardInstallationIsShown) {
    // With no installation registered, the entry line is empty and followed by an indented "#
    // none:" line.
    EXPECT_NE(SettingsReport(scope_).find("\nUninstallEntry=\n  # none:"), std::string::npos);

    const std::wstring regPath = plat::FromUtf8(kRegPath);
    ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::LocalMachine, regPath + L"\\Install"));
    InstallDirList list;
    ASSERT_TRUE(list.Open(plat::RegRoot::LocalMachine, regPath));
    // The install folder gets a slot in the machine's install-folder list; the slot number becomes
    // part of the uninstall key.
    const int slot = list.Claim(scope_.installFolder);
    ASSERT_GE(slot, 0);
    InstallationRecord record;
    record.slot = slot;
    record.folder = scope_.installFolder;
    record.launcherName = L"Launcher.exe";
    record.fullName = L"Demo Quest";
    record.iconName = L"Demo Quest";
    record.device = 1;
    record.inode = 2;
    ASSERT_TRUE(WriteInstallationRecord(regPath, record));
    // The uninstall key is found by the game's full name and the slot.
    const std::wstring key = UninstallKeyPath(L"Demo Quest", slot);
    const std::wstring command =
        L"\"/opt/Demo Quest/Launcher.exe\" /uninstall \"/home/p/Desktop/Demo Quest.desktop\"";
    ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::LocalMachine, key));
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::LocalMachine, key, L"UninstallString", command));
    // Another InstallLocation under the matching key must not be reported, so the report checks
    // the location and not only the key.
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::LocalMachine, key, L"InstallLocation",
                                   L"/opt/Demo Quest 2"));
    EXPECT_NE(SettingsReport(scope_).find("\nUninstallEntry=\n"), std::string::npos)
        << "an entry of another folder was shown";
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::LocalMachine, key, L"InstallLocation",
                                   scope_.installFolder));

    const std::string report = SettingsReport(scope_);
    // With the location matching, both the key and its UninstallString appear as whole lines.
    EXPECT_NE(report.find("\nUninstallEntry=" + plat::ToUtf8(key) + "\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\nUninstallString=" + plat::ToUtf8(command) + "\n"), std::string::npos)
        << report;
    // Another folder of the same game is another installation.
    scope_.installFolder = L"/opt/Demo Quest 2";
    EXPECT_NE(SettingsReport(scope_).find("\nUninstallEntry=\n"), std::string::npos);
}

// "--set" takes the next argument as its value whatever it holds, and makes a run of its own.
TEST(ParseArguments, SettingsSwitchesTakeTheirValuesAndStartNoJob) {
    // show, assignments and error are the expected parse results; rc is the expected job code.
    const struct {
        std::vector<std::wstring> args;
        bool show;
        std::vector<std::wstring> assignments;
        bool error;
        int rc;
    } cases[] = {
        {{L"--settings"}, true, {}, false, rcNone},
        {{L"--set", L"Theme=sola", L"--set", L"DebugMode=1"},
         false,
         {L"Theme=sola", L"DebugMode=1"},
         false,
         rcNone},
        {{L"--set", L"/uninstall", L"--settings"}, true, {L"/uninstall"}, false, rcNone},
        {{L"--set", L"--help=1"}, false, {L"--help=1"}, false, rcNone},
        {{L"--settings", L"--set"}, true, {}, true, rcNone},
        {{L"--settings", L"--bogus"}, true, {}, true, rcNone},
        // After "/u" everything is the folder: no settings run.
        {{L"/u", L"/opt/x", L"--set", L"Theme=sola"}, false, {}, false, rcUninstallFrom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.args.front()) + " " + plat::ToUtf8(c.args.back()));
        const StartupState state = ParseArguments(c.args);
        // A settings run is started by "--settings", by any assignment or by a bad settings
        // switch.
        EXPECT_EQ(state.settingsRun, c.show || !c.assignments.empty() || c.error);
        EXPECT_EQ(state.showSettings, c.show);
        EXPECT_EQ(state.settingAssignments, c.assignments);
        EXPECT_EQ(!state.error.empty(), c.error) << state.error;
        EXPECT_EQ(state.rc, c.rc);
    }
}

// The built launcher, as a player runs it: the same store the launcher reads, exit code 2 and one
// line per refusal.
TEST(LauncherSettingsProcess, SetThenSettingsAndARefusedRun) {
    testenv::TempDir temp;
    const fs::path sandbox = temp.path() / "sandbox";
    fs::create_directories(sandbox);
    // The built launcher is told the sandbox root through the environment; the two registry
    // locations below make this process's readers look under the same sandbox.
    setenv("LAUNCHER_SANDBOX_ROOT", sandbox.c_str(), 1);
    plat::SetRegistryLocation(plat::RegRoot::CurrentUser, sandbox / "registry" / "user");
    const std::wstring regPath = plat::FromUtf8(kRegPath);

    plat::SetRegistryLocation(plat::RegRoot::LocalMachine, sandbox / "registry" / "machine");
    // Every setting of the built launcher's own configuration; the machine's one as root only.
    std::vector<std::string> assignments = {"DownloadSpeedLimit=123456", "Theme=sola",
                                            "DebugMode=1", "Language=de"};
    // InstallGroup writes to the machine store, and the group "root" exists on the system, so it
    // is tried only when running as root.
    if (geteuid() == 0)
        assignments.push_back("InstallGroup=root");
    std::vector<std::string> args;
    for (const std::string& assignment : assignments)
        args.insert(args.end(), {"--set", assignment});
    // The report is asked for in the same run, so the output holds both the "Set" lines and the
    // report lines.
    args.push_back("--settings");
    const testenv::ToolRun set = testenv::RunBuiltTool("Launcher", args);
    EXPECT_EQ(set.exitCode, 0) << set.output;
    for (const std::string& assignment : assignments) {
        EXPECT_NE(set.output.find("Set " + assignment + "\n"), std::string::npos) << set.output;
        EXPECT_NE(set.output.find("\n" + assignment + "\n"), std::string::npos) << set.output;
    }
    // Nothing is installed in the sandbox, so the uninstall entry is empty.
    EXPECT_NE(set.output.find("\nUninstallEntry=\n"), std::string::npos) << set.output;
    EXPECT_EQ(ReadDownloadSpeedLimit(regPath), 123456u);
    EXPECT_EQ(ReadThemeNameFromRegistry(kRegPath), "sola");
    EXPECT_TRUE(ReadDebugMode(regPath));
    EXPECT_EQ(ReadRegistryLanguage(regPath), "de");
    if (geteuid() == 0) {
        EXPECT_EQ(plat::RegGetString(plat::RegRoot::LocalMachine, regPath, kInstallGroupValue),
                  L"root");
    }

    // A valid limit beside two refusals: the refusals are printed in argument order, followed by
    // "Nothing was changed.", and the limit keeps its earlier value.
    const testenv::ToolRun refused = testenv::RunBuiltTool(
        "Launcher", {"--set", "DownloadSpeedLimit=5", "--set", "Theme=nope", "--set", "Mode=1"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_EQ(refused.output,
              "Theme: \"nope\" is not a theme of this launcher (plumo, sola)\n"
              "unknown setting \"Mode\" (the settings are DownloadSpeedLimit, InstallGroup, Theme, "
              "DebugMode, Language)\n"
              "Nothing was changed.\n");
    EXPECT_EQ(ReadDownloadSpeedLimit(regPath), 123456u);

    // "--set" as the last argument has no value, which is a command-line error with exit code 2.
    const testenv::ToolRun missing = testenv::RunBuiltTool("Launcher", {"--set"});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    EXPECT_EQ(missing.output, "Invalid command line: \"--set\" needs a NAME=VALUE assignment\n");

    // The process-wide redirections and the environment variable are undone so that later tests
    // start from the defaults.
    plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
    plat::SetRegistryLocation(plat::RegRoot::LocalMachine, {});
    unsetenv("LAUNCHER_SANDBOX_ROOT");
}

}  // namespace
