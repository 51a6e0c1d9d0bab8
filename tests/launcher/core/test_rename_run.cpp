// The long-name change in whole launcher runs: a guest installation moved by a published
// SETLONGNAME action, a move finished by the next start after the copy was killed, hostile or
// occupied destinations refused, and the player's preferences carried over by a migration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/assistant_record.h"
#include "common/shortcuts.h"
#include "launcher/core/client/client_start.h"
#include "launcher/core/launcher_command_lines.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::LauncherRun;

constexpr const wchar_t kOldRegPath[] = L"Software\\DemoGames\\OldQuest";
constexpr const wchar_t kNewRegPath[] = L"Software\\DemoGames\\DemoQuest";

std::vector<uint32_t> ChangesValues(const fs::path& file) {
    const std::string bytes = testenv::ReadFileText(file);
    std::vector<uint32_t> values;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + size_t(i)]);
        values.push_back(value);
    }
    return values;
}

bool Recorded(const fs::path& folder, uint32_t id) {
    if (!fs::exists(folder / "changes.dat"))
        return false;
    const std::vector<uint32_t> values = ChangesValues(folder / "changes.dat");
    return values.size() > 4 && std::find(values.begin() + 4, values.end(), id) != values.end();
}

template <typename Condition>
bool WaitFor(Condition condition, int limitMs = 60000) {
    for (int waited = 0; waited < limitMs; waited += 100) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// The message the test assistant wrote to `dump` (after its secret was checked); false when it
// wrote none or it cannot be read.
bool ReceivedByAssistant(const fs::path& dump, AssistantMessage& received) {
    const std::string kSecretOk = "|secret ok";
    std::error_code ec;
    if (!fs::exists(dump, ec))
        return false;
    const std::string bytes = testenv::ReadFileText(dump);
    if (!bytes.ends_with(kSecretOk))
        return false;
    return DecodeAssistantMessage(
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size() - kSecretOk.size()),
               received)
        .Ok();
}

class RenameRun : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, sandbox_ / "registry" / "machine");
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, sandbox_ / "registry" / "user");
    }
    void TearDown() override {
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, {});
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
        UpdateCycleProcess::TearDown();
    }

    static std::wstring LauncherIn(const fs::path& folder) {
        return plat::FromUtf8((folder / "Launcher.exe").string());
    }

    // Every link file below the sandbox with the target it records.
    std::map<fs::path, std::wstring> Links() const {
        std::map<fs::path, std::wstring> links;
        for (const auto& entry : fs::recursive_directory_iterator(sandbox_))
            if (entry.path().extension() == ".desktop")
                if (std::optional<std::wstring> target = ReadShortcutTarget(entry.path()))
                    links[entry.path()] = *target;
        return links;
    }
    std::string LinkList() const {
        std::string list;
        for (const auto& [path, target] : Links())
            list += path.string() + " -> " + plat::ToUtf8(target) + "\n";
        return list;
    }
    size_t LinksTo(const std::wstring& target) const {
        size_t count = 0;
        for (const auto& [path, recorded] : Links())
            count += recorded == target;
        return count;
    }

    // The links a guest installation in game_ had before the move, and one of another program.
    void MakeOldLinks() {
        ShortcutOptions options;
        ASSERT_TRUE(CreateShortcut(LauncherIn(game_), L"game Portable",
                                   plat::SpecialFolder::Desktop, L"", options));
        ASSERT_TRUE(CreateShortcut(LauncherIn(game_), L"game Portable",
                                   plat::SpecialFolder::StartMenu, L"game", options));
        ASSERT_TRUE(CreateShortcut(L"/usr/bin/other-game", L"Other Game",
                                   plat::SpecialFolder::Desktop, L"", options));
        ASSERT_EQ(LinksTo(LauncherIn(game_)), 2u);
    }

    // The launcher of game_ with migration entries in its configuration, and the test's
    // assistant in place of the real one when asked.
    void InstallLauncherWithMigrations(const std::string& entries, bool fakeAssistant) {
        const std::string anchor = "<fullName>Demo Quest</fullName>";
        const fs::path exe = game_ / "Launcher.exe";
        std::vector<std::vector<std::string>> steps = {
            {"fill", exe.string(), "SERVER_URL", server_->Url("/")}};
        if (fakeAssistant)
            steps.push_back({"replace", exe.string(), "CORVANE", "132",
                             testenv::BuiltProgram("fake_assistant").string()});
        ASSERT_EQ(testenv::MakeLauncherWithConfig(
                      exe, dir_.path(),
                      {{anchor, anchor + "<migrations>" + entries + "</migrations>"}}, steps),
                  "");
    }

    static void WaitUntilNoLauncherIn(const fs::path& folder) {
        const fs::path program = folder / "Launcher.exe";
        WaitFor([&] {
            for (const plat::ProcessInfo& process : plat::EnumerateProcesses())
                if (process.executable == program)
                    return false;
            return true;
        });
    }
};

// The published build orders the move of a guest installation named after the old long name: the
// copy moves the folder, swaps the links, records the action and starts the launcher from the new
// folder, which updates and starts the game; the player's settings follow to the new path.
TEST_F(RenameRun, AGuestInstallationMovesToTheNewLongNameAndRunsFromThere) {
    AddSampleClient();
    fs::create_directories(source_ / "tools");
    testenv::WriteFileText(source_ / "tools" / "editor", "#!/bin/sh\n");
    ServeWithActions("1.0.1",
                     "<ACTIONS><SETLONGNAME id=\"12\" oldlongname=\"GAME\" "
                     "newlongname=\"Demo Quest Online\" oldshortname=\"OldQuest\" "
                     "newshortname=\"DemoQuest\" oldregpath=\"Software\\DemoGames\\OldQuest\" "
                     "oldiconname=\"Old Quest\"/></ACTIONS>\n",
                     {"--type", "tools=int", "--info", "tools:en:Map Editor:tools\\editor"});
    if (HasFatalFailure())
        return;
    MakeOldLinks();
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::CurrentUser, kOldRegPath, L"Volume", L"7"));

    const fs::path renamed = dir_ / "Demo Quest Online";
    // The logs move with the folder, so the run is collected by hand.
    auto process = Start({"--headless"});
    ASSERT_TRUE(process && process->Wait(120000));
    EXPECT_EQ(process->ExitCode(), 0) << testenv::ReadFileText(dir_ / "stderr.txt");
    EXPECT_TRUE(WaitFor([&] {
        return testenv::ReadFileText(dir_ / "stdout.txt").find("sample client running:") !=
               std::string::npos;
    })) << testenv::ReadFileText(dir_ / "stdout.txt");
    EndClientProcesses(renamed / "demo_client");
    WaitUntilNoLauncherIn(renamed);

    EXPECT_FALSE(fs::exists(fs::symlink_status(game_)));
    EXPECT_TRUE(fs::is_regular_file(renamed / "Launcher.exe"));
    EXPECT_TRUE(fs::is_regular_file(renamed / "guest.dat"));
    auto installed = testenv::GameFiles(renamed);
    EXPECT_EQ(installed.erase("applist.dat"), 1u);
    EXPECT_TRUE(installed == testenv::GameFiles(source_));
    EXPECT_TRUE(Recorded(renamed, 12));
    EXPECT_FALSE(fs::exists(renamed / "rename.dat"));
    EXPECT_EQ(LinksTo(LauncherIn(game_)), 0u) << LinkList();
    EXPECT_GE(LinksTo(LauncherIn(renamed)), 1u) << LinkList();
    EXPECT_EQ(LinksTo(L"/usr/bin/other-game"), 1u);
    // The application's links follow the launcher's.
    EXPECT_EQ(LinksTo(plat::FromUtf8((game_ / "tools" / "editor").string())), 0u) << LinkList();
    EXPECT_GE(LinksTo(plat::FromUtf8((renamed / "tools" / "editor").string())), 1u) << LinkList();
    EXPECT_EQ(plat::RegGetString(plat::RegRoot::CurrentUser, kNewRegPath, L"Volume"), L"7");
}

// A copy killed after the folder moved leaves the record in the moved folder: the next start of
// the launcher there makes the links again and records the action. One killed before the move
// leaves the record where it names its own folder: nothing moved, the record goes and the action
// stays due.
TEST_F(RenameRun, TheNextStartFinishesAMoveThatWasCutShort) {
    AddSampleClient();
    Publish("1.0.1");
    InstallLauncher({server_->Url("/")});
    MakeOldLinks();
    const fs::path old = game_;

    testenv::WriteFileText(game_ / "rename.dat", old.string() + "\ngame\n\n31\n");
    LauncherRun before = Run({"--headless"});
    EndClientProcesses(game_ / "demo_client");
    EXPECT_EQ(before.exitCode, 0) << before.err << before.log;
    EXPECT_FALSE(fs::exists(game_ / "rename.dat"));
    EXPECT_FALSE(Recorded(game_, 31));
    EXPECT_EQ(LinksTo(LauncherIn(game_)), 2u);

    const fs::path moved = dir_ / "Moved Quest";
    fs::rename(game_, moved);
    testenv::WriteFileText(moved / "rename.dat", old.string() + "\ngame\n\n31\n");
    game_ = moved;
    const LauncherRun after = Run({"--headless"});
    EndClientProcesses(moved / "demo_client");
    EXPECT_EQ(after.exitCode, 0) << after.err << after.log;
    EXPECT_FALSE(fs::exists(moved / "rename.dat"));
    EXPECT_TRUE(Recorded(moved, 31)) << after.log;
    EXPECT_EQ(LinksTo(LauncherIn(old)), 0u) << LinkList() << after.log;
    EXPECT_GE(LinksTo(LauncherIn(moved)), 1u) << LinkList();
    EXPECT_EQ(LinksTo(L"/usr/bin/other-game"), 1u);
}

struct HostileCase {
    const char* name;
    std::string newFolder;  // "{dir}" stands for the test's folder
    std::string oldLongName;
    std::string expected;  // in the error output or the log
};

// A rename request that would move the installation anywhere but beside itself, onto something
// that exists, or that cannot be carried whole, is refused: nothing moves and a line says why.
TEST_F(RenameRun, HostileOrOccupiedDestinationsAreRefused) {
    InstallLauncher({server_->Url("/")});
    fs::create_directories(dir_ / "taken");
    testenv::WriteFileText(dir_ / "taken" / "someone.txt", "mine");
    const std::vector<HostileCase> cases = {
        {"other_parent", "/tmp/Demo Quest", "game", "is not beside"},
        {"two_names", "{dir}/Demo/Quest", "game", "is not beside"},
        {"climbing", "{dir}/game/../../Demo", "game", "without \".\" or \"..\""},
        {"quote", "{dir}/Demo\" \"/etc", "game", "holds a double quote"},
        {"control", "{dir}/Demo\nQuest", "game", "holds a control character"},
        {"backslash", "{dir}/Demo\\Quest", "game", "holds a backslash"},
        {"blank_end", "{dir}/Demo Quest ", "game", "starts or ends with a blank"},
        {"too_long", "{dir}/Demo", std::string(600, 'g'), "request is too long"},
        {"existing", "{dir}/taken", "game", "exists already"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = c.newFolder;
        if (target.starts_with("{dir}"))
            target = dir_.path().string() + target.substr(5);
        const LauncherRun run = Run({"--headless", "/setlongname", game_.string(), target,
                                     "DemoQuest", c.oldLongName, "", "", "4"});
        EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
        EXPECT_NE((run.err + run.log).find(c.expected), std::string::npos) << run.err << run.log;
        EXPECT_TRUE(fs::is_regular_file(game_ / "Launcher.exe"));
        EXPECT_FALSE(fs::exists(game_ / "rename.dat"));
        EXPECT_FALSE(Recorded(game_, 4));
    }
    EXPECT_EQ(testenv::ReadFileText(dir_ / "taken" / "someone.txt"), "mine");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"game", "sandbox", "source", "stderr.txt",
                                              "stdout.txt", "taken", "www"}));
}

// A configuration that lists the names the game had moves a guest's preferences from each old
// short name's folder to the current one; the same name keeps its file and a link on the way is
// not followed.
TEST_F(RenameRun, AMigrationMovesAGuestsPreferencesOnly) {
    InstallLauncherWithMigrations(
        "<migration><shortName>DemoQuest</shortName><fullName>Demo Quest</fullName>"
        "<regPath>Software\\DemoGames\\DemoQuest</regPath></migration>"
        "<migration><shortName>Linked</shortName><fullName>Linked</fullName>"
        "<regPath>Software\\Linked</regPath></migration>"
        "<migration><shortName>OldQuest</shortName><fullName>Old Quest</fullName>"
        "<regPath>Software\\DemoGames\\OldQuest</regPath></migration>",
        false);
    if (HasFatalFailure())
        return;

    AddSampleClient();
    // The player's preferences are no file of the published build.
    const auto published = testenv::RunBuiltTool(
        "publisher", {"--client-version", "1.0.1", "--ignore", "*\\prefs.cs", source_.string(),
                      (dir_ / "www" / "demoquest").string()});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    fs::create_directories(game_ / "OldQuest" / "preferences");
    testenv::WriteFileText(game_ / "OldQuest" / "preferences" / "prefs.cs", "bind w forward\n");
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside / "preferences");
    testenv::WriteFileText(outside / "preferences" / "prefs.cs", "not ours\n");
    fs::create_directory_symlink(outside, game_ / "Linked");

    const LauncherRun run = Run({"--headless"});
    EndClientProcesses(game_ / "demo_client");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.log;
    ASSERT_TRUE(fs::exists(game_ / "DemoQuest" / "preferences" / "prefs.cs")) << run.log;
    EXPECT_EQ(testenv::ReadFileText(game_ / "DemoQuest" / "preferences" / "prefs.cs"),
              "bind w forward\n");
    EXPECT_FALSE(fs::exists(game_ / "OldQuest" / "preferences" / "prefs.cs"));
    EXPECT_EQ(testenv::ReadFileText(outside / "preferences" / "prefs.cs"), "not ours\n");
    // A guest installation keeps its folder.
    EXPECT_TRUE(fs::is_regular_file(game_ / "Launcher.exe"));
    EXPECT_EQ(run.log.find("renaming copy"), std::string::npos) << run.log;
}

// The copy of a standard installation hands the move to the assistant: the record carries the
// names of the new configuration, the old folder, and the request whole. A failure leaves the
// installation as it was; a reported success goes on to the launcher of the new folder, which
// this test's assistant never made, so the run reports that it did not end in a started launcher.
TEST_F(RenameRun, AStandardInstallationIsHandedToTheAssistantWithTheRequest) {
    InstallLauncher({server_->Url("/")});
    fs::remove(game_ / "guest.dat");
    const auto replaced = testenv::RunBuiltTool(
        "resource-tool", {"replace", (game_ / "Launcher.exe").string(), "CORVANE", "132",
                          testenv::BuiltProgram("fake_assistant").string()});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.output;
    const fs::path dump = dir_ / "assistant.dump";
    const fs::path renamed = dir_ / "Demo Quest";
    testenv::ScopedEnvironment direct("LAUNCHER_ASSISTANT_DIRECT_START", "1");
    testenv::ScopedEnvironment dumping("FAKE_ASSISTANT_DUMP", dump.string());
    for (const std::string play : {"result 1", "result 0"}) {
        SCOPED_TRACE(play);
        testenv::ScopedEnvironment playing("FAKE_ASSISTANT_PLAY", play);
        fs::remove(dump);
        const LauncherRun run =
            Run({"--headless", "/setlongname", game_.string(), renamed.string(), "OldQuest", "game",
                 "Software\\DemoGames\\OldQuest", "Old Icon", "7"});
        EXPECT_EQ(run.exitCode, 1) << run.err << run.log;

        AssistantMessage received;
        ASSERT_TRUE(ReceivedByAssistant(dump, received)) << run.log;
        EXPECT_EQ(received.command, 8u);
        EXPECT_EQ(received.record.installFolder, game_.wstring());
        EXPECT_EQ(received.record.fullName, L"Demo Quest");
        EXPECT_EQ(received.record.regPath, L"Software\\DemoGames\\DemoQuest");
        EXPECT_TRUE(received.record.iconPrograms);
        EXPECT_TRUE(received.record.iconStartMenu);
        EXPECT_EQ(plat::ToUtf8(received.record.temp),
                  "\"" + renamed.string() +
                      "\" \"OldQuest\" \"game\" \"Software\\DemoGames\\OldQuest\" \"Old Icon\" 7");
        EXPECT_TRUE(fs::is_regular_file(game_ / "Launcher.exe"));
        EXPECT_FALSE(fs::exists(renamed));
        if (play == "result 0") {
            EXPECT_NE(run.log.find("SetLongName - run launcher from: "), std::string::npos)
                << run.log;
            EXPECT_NE(run.err.find("The launcher in the new folder did not start"),
                      std::string::npos)
                << run.err;
        } else
            EXPECT_EQ(run.log.find("SetLongName - run launcher from: "), std::string::npos)
                << run.log;
    }
}

// A standard installation still registered under an old registry path is moved at start: the
// first entry whose install-folder list holds the folder names the old names, the new folder is
// named after the current long name, and the copy hands the whole request to the assistant. The
// assistant's failure leaves the installation where it was and the headless start fails.
TEST_F(RenameRun, AMigrationHandsAStandardInstallationToTheAssistant) {
    fs::remove(game_ / "guest.dat");
    InstallLauncherWithMigrations(
        "<migration><shortName>Gone</shortName><fullName>Gone</fullName>"
        "<regPath>Software\\Gone</regPath></migration>"
        "<migration><shortName>OldQuest</shortName><fullName>Old Quest</fullName>"
        "<regPath>Software\\DemoGames\\OldQuest</regPath><iconName>Old Icon</iconName>"
        "</migration>",
        true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        plat::RegCreateKey(plat::RegRoot::LocalMachine, L"Software\\DemoGames\\OldQuest\\Install"));
    ASSERT_TRUE(plat::RegSetString(plat::RegRoot::LocalMachine,
                                   L"Software\\DemoGames\\OldQuest\\Install", L"Directory",
                                   game_.wstring()));
    const fs::path dump = dir_ / "assistant.dump";
    testenv::ScopedEnvironment direct("LAUNCHER_ASSISTANT_DIRECT_START", "1");
    testenv::ScopedEnvironment dumping("FAKE_ASSISTANT_DUMP", dump.string());
    testenv::ScopedEnvironment playing("FAKE_ASSISTANT_PLAY", "result 1");

    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.err << run.log;
    EXPECT_NE(run.err.find("The installation was not renamed"), std::string::npos) << run.err;
    AssistantMessage received;
    ASSERT_TRUE(ReceivedByAssistant(dump, received)) << run.log;
    EXPECT_EQ(received.command, 8u);
    EXPECT_EQ(received.record.installFolder, game_.wstring());
    EXPECT_EQ(plat::ToUtf8(received.record.temp),
              "\"" + (dir_ / "Demo Quest").string() +
                  "\" \"OldQuest\" \"Old Quest\" \"Software\\DemoGames\\OldQuest\" \"Old Icon\" 0");
    EXPECT_TRUE(fs::is_regular_file(game_ / "Launcher.exe"));
    EXPECT_FALSE(fs::exists(dir_ / "Demo Quest"));
}

}  // namespace
