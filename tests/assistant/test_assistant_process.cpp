// The assistant as a real process, driven by a test that plays the launcher.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "assistant/uninstall_entry.h"
#include "common/elevated_update.h"
#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "common/installed_assistant.h"
#include "common/shortcuts.h"
#include "platform/files/file.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/assistant/launcher_double.h"
#include "tests/support/test_env.h"

namespace {

using namespace assistanttest;
using plat::RegRoot;

const std::wstring kRegPath = L"SOFTWARE\\TestMaker\\TestGame";
constexpr uint32_t kRootFolderMode = 0755;

struct FileState {
    bool exists = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

FileState StateOf(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    return FileState{true, st.st_uid, st.st_gid, st.st_mode & 07777};
}

gid_t UsersGroup() {
    const group* users = getgrnam("users");
    return users ? users->gr_gid : 0;
}

class AssistantProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the assistant acts only as root";
        // Everyone may pass the folders above the sandbox, so that another user's process can
        // keep its runtime folder there.
        fs::permissions(temp_.path(), fs::perms(0755));
        sandbox_ = temp_ / "sandbox";
        fs::create_directories(sandbox_ / "run");
        fs::permissions(sandbox_, fs::perms(0755));
        fs::permissions(sandbox_ / "run", fs::perms(01777));
        setenv("LAUNCHER_SANDBOX_ROOT", sandbox_.c_str(), 1);
        plat::SetRuntimeFolder({});
        plat::SetRegistryLocation(RegRoot::LocalMachine, sandbox_ / "registry" / "machine");
        plat::SetRegistryLocation(RegRoot::CurrentUser, sandbox_ / "registry" / "user");

        games_ = temp_ / "games";
        fs::create_directories(games_);
        const fs::path privateFolder = temp_ / "private";
        fs::create_directories(privateFolder);
        fs::permissions(privateFolder, fs::perms(0700));
        assistant_ = privateFolder / "Corvane.Ab3dE9";
        fs::copy_file(testenv::BuiltProgram("Corvane"), assistant_);
        fs::permissions(assistant_, fs::perms(0700));
    }
    void TearDown() override { unsetenv("LAUNCHER_SANDBOX_ROOT"); }

    AssistantMessage Command(uint32_t command, const fs::path& folder) const {
        AssistantMessage message;
        message.command = command;
        AssistantRecord& r = message.record;
        r.command = command;
        r.installFolder = plat::FromUtf8(folder.string());
        r.userName = L"root";
        r.shortName = L"tg";
        r.fullName = L"Test Game";
        r.iconName = L"Test Game";
        r.regPath = kRegPath;
        r.helpLink = L"https://example.test/help";
        r.urlInfoAbout = L"https://example.test/about";
        r.urlUpdateInfo = L"https://example.test/update";
        r.desktopFolder = L"/root/Desktop";
        r.launcherName = L"Launcher";
        r.temp = r.installFolder + L"/game.bin";
        r.iconPrograms = true;
        message.icons.push_back(AssistantIconEntry{L"Test Game", L"Launcher", true});
        return message;
    }

    // One whole exchange; the answers the assistant sent.
    std::vector<Answer> Run(const AssistantMessage& message) {
        LauncherDouble launcher(assistant_);
        EXPECT_TRUE(launcher.Ready());
        launcher.Start();
        const Answer init = launcher.Connect();
        EXPECT_EQ(init.message, kMessageInitResult);
        EXPECT_EQ(init.lParam, 0);
        EXPECT_EQ(init.wParam, static_cast<uintptr_t>(launcher.ChildPid()));
        EXPECT_TRUE(launcher.SendCommand(message));
        int exitCode = 1;
        std::vector<Answer> answers = launcher.Finish(&exitCode);
        EXPECT_EQ(exitCode, 0);
        return answers;
    }
    intptr_t RunResult(const AssistantMessage& message) {
        const std::vector<Answer> answers = Run(message);
        const Answer final = LauncherDouble::FinalResult(answers);
        EXPECT_EQ(final.message, kMessageWorkResult);
        EXPECT_EQ(final.wParam, message.command);
        return final.lParam;
    }

    std::optional<std::wstring> Slot(const std::wstring& name) const {
        return plat::RegGetString(RegRoot::LocalMachine, kRegPath + L"\\Install", name);
    }
    std::string Log() const { return testenv::ReadFileText(assistant_.string() + ".log"); }

    testenv::TempDir temp_;
    fs::path sandbox_, games_, assistant_;
};

TEST_F(AssistantProcess, InstallRegistersTheFolderAndOpensItToTheGroup) {
    const fs::path folder = games_ / "Test Game";
    const std::vector<Answer> answers = Run(Command(kCommandInstall, folder));
    ASSERT_GE(answers.size(), 3u);
    // The forced 100 % report comes right before the result.
    EXPECT_EQ(answers[answers.size() - 2], (Answer{kMessageWorkResult, kCommandProgress, 100}));
    EXPECT_EQ(answers.back(), (Answer{kMessageWorkResult, kCommandInstall, 0}));
    EXPECT_EQ(answers[1], (Answer{kMessageWorkResult, kCommandProgress, 0}));

    const FileState state = StateOf(folder);
    ASSERT_TRUE(state.exists);
    EXPECT_EQ(state.uid, 0u);
    EXPECT_EQ(state.gid, UsersGroup());
    EXPECT_EQ(state.mode, kRootFolderMode);
    // Root writes the launcher that asked (the program the administrator approved) itself, and
    // lets local users run exactly that file elevated to update the installation.
    const FileState launcherState = StateOf(folder / "Launcher");
    EXPECT_EQ(launcherState.uid, 0u);
    EXPECT_EQ(launcherState.mode, 0755u);
    EXPECT_TRUE(testenv::ReadFileText(folder / "Launcher") ==
                testenv::ReadFileText("/proc/self/exe"))
        << "the launcher is not the asking program";
    const std::string launcherPath = (folder / "Launcher").string();
    const fs::path policy = sandbox_ / "usr" / "share" / "polkit-1" / "actions" /
                            (ElevatedUpdateActionId(launcherPath) + ".policy");
    EXPECT_EQ(testenv::ReadFileText(policy), ElevatedUpdatePolicyText(launcherPath));
    EXPECT_EQ(StateOf(policy).uid, 0u);
    EXPECT_EQ(StateOf(policy).mode, 0644u);

    EXPECT_EQ(Slot(L"Directory"), plat::FromUtf8(folder.string()));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(Slot(L"Directory" + std::to_wstring(i)), L"") << i;
    const std::wstring key = std::wstring(kUninstallKeyRoot) + L"\\Test Game 0";
    const std::wstring launcher = plat::FromUtf8(folder.string()) + L"/Launcher";
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"DisplayName", L"Test Game"},
        {L"UninstallString",
         L"\"" + launcher + L"\" /uninstall \"/root/Desktop/Test Game.desktop\""},
        {L"DisplayIcon", L"\"" + launcher + L"\",0"},
        {L"InstallLocation", plat::FromUtf8(folder.string())},
        {L"HelpLink", L"https://example.test/help"},
        {L"URLInfoAbout", L"https://example.test/about"},
        {L"URLUpdateInfo", L"https://example.test/update"},
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, key, name), text) << plat::ToUtf8(name);
    EXPECT_EQ(plat::RegListValues(RegRoot::LocalMachine, key).size(), expected.size());
    const std::string log = Log();
    EXPECT_NE(log.find("corvane started"), std::string::npos) << log;
    EXPECT_NE(log.find("OpenPipe 'launcher_Corvane.Ab3dE9' - ok"), std::string::npos) << log;
    EXPECT_NE(log.find("InstallClient: index = -1"), std::string::npos) << log;

    // A second installation takes the next slot and a numbered entry (an empty folder would free
    // its slot).
    testenv::WriteFileText(folder / "Launcher", "launcher");
    const fs::path second = games_ / "Second";
    EXPECT_EQ(RunResult(Command(kCommandInstall, second)), 0);
    EXPECT_EQ(Slot(L"Directory"), plat::FromUtf8(folder.string()));
    EXPECT_EQ(Slot(L"Directory1"), plat::FromUtf8(second.string()));
    const std::wstring secondKey = std::wstring(kUninstallKeyRoot) + L"\\Test Game 1";
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, secondKey, L"DisplayName"),
              L"Test Game (2)");
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, secondKey, L"UninstallString"),
              L"\"" + plat::FromUtf8(second.string()) +
                  L"/Launcher\" /uninstall \"/root/Desktop/Test Game (2).desktop\"");
}

// After an installation root keeps this very program where only root may change it, and a run of
// that copy logs to the system's log folder.
TEST_F(AssistantProcess, InstallKeepsACopyOnlyRootCanChange) {
    const std::vector<uint8_t> program = testenv::ReadFileBytes(assistant_);
    const fs::path kept =
        sandbox_ / "usr" / "local" / "libexec" / "game-launcher" / InstalledAssistantName(program);
    EXPECT_EQ(RunResult(Command(kCommandGetRights, games_ / "None")), kResultCntFoundDir);
    EXPECT_FALSE(fs::exists(kept)) << "only an installation keeps a copy";
    ASSERT_EQ(RunResult(Command(kCommandInstall, games_ / "Kept")), 0);
    const FileState state = StateOf(kept);
    ASSERT_TRUE(state.exists) << Log();
    EXPECT_EQ(state.uid, 0u);
    EXPECT_EQ(state.mode, 0755u);
    EXPECT_EQ(testenv::ReadFileBytes(kept), program);
    EXPECT_TRUE(plat::IsChangeableByRootAlone(kept.string()));

    assistant_ = kept;
    EXPECT_EQ(RunResult(Command(kCommandGetRights, games_ / "Kept")), 0);
    const fs::path log =
        sandbox_ / "var" / "log" / "game-launcher" / (kept.filename().string() + ".log");
    EXPECT_NE(testenv::ReadFileText(log).find("corvane started"), std::string::npos);
    EXPECT_FALSE(fs::exists(kept.string() + ".log"));
}

TEST_F(AssistantProcess, RightsReachEveryFileAndLinksGoWithoutWhatTheyLeadTo) {
    const fs::path folder = games_ / "Rights";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    fs::create_directories(folder / "data" / "maps");
    testenv::WriteFileText(folder / "Launcher", "launcher");
    fs::permissions(folder / "Launcher", fs::perms(0700));
    testenv::WriteFileText(folder / "data" / "maps" / "a.map", "map");
    fs::permissions(folder / "data" / "maps" / "a.map", fs::perms(0600));
    // What a hostile group member could put in: a link to a file outside, and a hard link to one.
    const fs::path outside = temp_ / "outside.txt";
    testenv::WriteFileText(outside, "outside");
    fs::permissions(outside, fs::perms(0600));
    fs::create_symlink(outside, folder / "data" / "link.txt");
    ASSERT_EQ(link(outside.c_str(), (folder / "hard.txt").c_str()), 0);

    EXPECT_EQ(RunResult(Command(kCommandGetRights, folder)), 0);
    const gid_t users = UsersGroup();
    const struct {
        fs::path path;
        mode_t mode;
    } cases[] = {{folder, 0755},
                 {folder / "data", 0755},
                 {folder / "data" / "maps", 0755},
                 {folder / "Launcher", 0755},
                 {folder / "data" / "maps" / "a.map", 0644}};
    for (const auto& c : cases) {
        const FileState state = StateOf(c.path);
        EXPECT_EQ(state.mode, c.mode) << c.path;
        EXPECT_EQ(state.uid, 0u) << c.path;
        EXPECT_EQ(state.gid, users) << c.path;
    }
    const FileState outsideState = StateOf(outside);
    EXPECT_EQ(outsideState.mode, 0600u);
    EXPECT_EQ(outsideState.gid, 0u);
    // Through those names someone could still change what the installation runs: they go, and
    // what they led to stays.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "data" / "link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "hard.txt")));
    EXPECT_EQ(testenv::ReadFileText(outside), "outside");
}

TEST_F(AssistantProcess, UninstallRemovesFolderSlotAndEntryAndNothingOutside) {
    const fs::path folder = games_ / "Gone";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    fs::create_directories(folder / "data");
    testenv::WriteFileText(folder / "Launcher", "launcher");
    testenv::WriteFileText(folder / "data" / "a.pak", "pak");
    const fs::path keep = temp_ / "keep";
    fs::create_directories(keep);
    testenv::WriteFileText(keep / "save.dat", "save");
    fs::create_symlink(keep, folder / "data" / "saves");
    const fs::path sibling = games_ / "Gone2";
    fs::create_directories(sibling);
    testenv::WriteFileText(sibling / "x", "x");

    const std::vector<Answer> answers = Run(Command(kCommandUninstall, folder));
    EXPECT_EQ(answers.back(), (Answer{kMessageWorkResult, kCommandUninstall, 0}));
    EXPECT_EQ(answers[answers.size() - 2], (Answer{kMessageWorkResult, kCommandProgress, 100}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_EQ(Slot(L"Directory"), L"");
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine,
                                    std::wstring(kUninstallKeyRoot) + L"\\Test Game 0"));
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, kRegPath + L"\\Install\\Installation0"));
    EXPECT_EQ(testenv::ReadFileText(keep / "save.dat"), "save");
    EXPECT_EQ(testenv::ReadFileText(sibling / "x"), "x");
}

// An uninstall that stops half-way, killed at any moment or short of descriptors, leaves an
// installation that is still registered (so it can be run again) or one that is wholly gone;
// running it again always finishes it.
TEST_F(AssistantProcess, AnUninstallThatStopsHalfWayCanAlwaysBeRunAgain) {
    const fs::path folder = games_ / "Big";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    const auto fill = [&] {
        testenv::WriteFileText(folder / "Launcher", "launcher");
        fs::path deep = folder;
        for (int level = 0; level < 60; ++level) {
            deep /= "d";
            fs::create_directories(deep);
            testenv::WriteFileText(deep / "f", "x");
        }
        for (int i = 0; i < 1500; ++i)
            testenv::WriteFileText(folder / ("file" + std::to_string(i)), "x");
    };
    const auto registered = [&] { return Slot(L"Directory") == plat::FromUtf8(folder.string()); };
    const auto checkHalfWay = [&] {
        if (registered()) {
            // The launcher goes only once nothing else is left.
            if (fs::exists(folder) && !fs::exists(folder / "Launcher")) {
                EXPECT_TRUE(fs::is_empty(folder));
            }
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
        }
    };
    const auto finish = [&] {
        if (registered()) {
            EXPECT_EQ(RunResult(Command(kCommandUninstall, folder)), 0);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
        EXPECT_FALSE(registered());
        EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine,
                                        std::wstring(kUninstallKeyRoot) + L"\\Test Game 0"));
    };

    for (const int delayMs : {0, 5, 15, 40, 80}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        if (!registered()) {
            ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
        }
        fill();
        {
            LauncherDouble launcher(assistant_);
            launcher.Start();
            ASSERT_EQ(launcher.Connect().lParam, 0);
            ASSERT_TRUE(launcher.SendCommand(Command(kCommandUninstall, folder)));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            kill(launcher.ChildPid(), SIGKILL);
            launcher.Finish();
        }
        checkHalfWay();
        finish();
    }

    // Asked to stop part-way, it reports success only when everything is gone.
    for (const int delayMs : {0, 10, 40}) {
        SCOPED_TRACE("cancelled after " + std::to_string(delayMs) + " ms");
        if (!registered()) {
            ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
        }
        fill();
        Answer final;
        {
            LauncherDouble launcher(assistant_);
            launcher.Start();
            ASSERT_EQ(launcher.Connect().lParam, 0);
            ASSERT_TRUE(launcher.SendCommand(Command(kCommandUninstall, folder)));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            launcher.Write({9, 0, 0, 0});
            final = LauncherDouble::FinalResult(launcher.Finish());
        }
        EXPECT_EQ(final.lParam == 0, !registered()) << final.lParam;
        checkHalfWay();
        finish();
    }

    {
        SCOPED_TRACE("a tree deeper than the assistant goes");
        ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
        fill();
        fs::path deep = folder / "deep";
        for (int level = 0; level < 300; ++level)
            deep /= "d";
        fs::create_directories(deep);
        testenv::WriteFileText(deep / "f", "x");
        EXPECT_EQ(RunResult(Command(kCommandUninstall, folder)), kResultCntDelInstDirFromReg);
        EXPECT_TRUE(registered());
        EXPECT_TRUE(fs::exists(deep / "f"));
        checkHalfWay();
        fs::remove_all(folder / "deep");
        finish();
    }

    {
        // The user who starts it chooses its limits: it lifts a low descriptor limit and
        // finishes.
        SCOPED_TRACE("started with too few descriptors for the deepest folders");
        ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
        fill();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 48;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        {
            LauncherDouble launcher(assistant_);
            launcher.Start();
            setrlimit(RLIMIT_NOFILE, &saved);
            ASSERT_EQ(launcher.Connect().lParam, 0);
            ASSERT_TRUE(launcher.SendCommand(Command(kCommandUninstall, folder)));
            const Answer final = LauncherDouble::FinalResult(launcher.Finish());
            EXPECT_EQ(final, (Answer{kMessageWorkResult, kCommandUninstall, 0}));
        }
        EXPECT_FALSE(registered());
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    }
}

// An installation made inside this one's folder is not this one's to delete: it stays whole, the
// uninstall says it is not complete, and this one stays registered.
TEST_F(AssistantProcess, UninstallLeavesAnInstallationInsideItsFolder) {
    const fs::path folder = games_ / "Outer";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    testenv::WriteFileText(folder / "Launcher", "launcher");
    testenv::WriteFileText(folder / "game.pak", "game");
    fs::create_directories(folder / "Addon");
    testenv::WriteFileText(folder / "Addon" / "Launcher", "inner launcher");
    testenv::WriteFileText(folder / "Addon" / "dlc.pak", "inner game");
    EXPECT_EQ(RunResult(Command(kCommandUninstall, folder)), kResultCntDelInstDirFromReg);
    EXPECT_FALSE(fs::exists(folder / "game.pak"));
    EXPECT_EQ(testenv::ReadFileText(folder / "Addon" / "dlc.pak"), "inner game");
    EXPECT_EQ(testenv::ReadFileText(folder / "Launcher"), "launcher");
    EXPECT_EQ(Slot(L"Directory"), plat::FromUtf8(folder.string()));
}

// What root acts on is what it recorded at registration: the folder by its exact name and its
// identity on disk. Another spelling, a link or another folder put in its place is refused by every
// command, and nothing of it changes.
TEST_F(AssistantProcess, RecordsNamingAnythingButTheRegisteredFolderAreRefused) {
    const fs::path registered = games_ / "Game";
    ASSERT_EQ(RunResult(Command(kCommandInstall, registered)), 0);
    testenv::WriteFileText(registered / "Launcher", "launcher");

    // A folder that differs only in letter case, holding another program's files.
    const fs::path otherCase = games_ / "GAME";
    fs::create_directories(otherCase);
    testenv::WriteFileText(otherCase / "Launcher", "other program");
    // Another program's folder that the registered one is swapped for, once as a link and once
    // as the folder itself moved into its place.
    const fs::path victim = temp_ / "otherapp";
    fs::create_directories(victim);
    testenv::WriteFileText(victim / "Launcher", "other program");
    fs::permissions(victim, fs::perms(0700));
    const fs::path moved = games_ / "Game.registered";

    struct Swap {
        const char* what;
        fs::path folder;
        std::function<void()> before, after;
    };
    const Swap swaps[] = {
        {"letter case", otherCase, [] {}, [] {}},
        {"link in place of the folder", registered,
         [&] {
             fs::rename(registered, moved);
             fs::create_directory_symlink(victim, registered);
         },
         [&] {
             fs::remove(registered);
             fs::rename(moved, registered);
         }},
        {"another folder in its place", registered,
         [&] {
             fs::rename(registered, moved);
             fs::rename(victim, registered);
         },
         [&] {
             fs::rename(registered, victim);
             fs::rename(moved, registered);
         }},
    };
    const struct {
        uint32_t command;
        int32_t result;
    } commands[] = {{kCommandGetRights, kResultCntFoundDir},
                    {kCommandUninstall, kResultCntFoundDir},
                    {kCommandIconUpdate, kResultCntFoundDir},
                    {kCommandKillProcess, kResultCntKillProcess}};
    for (const Swap& swap : swaps) {
        swap.before();
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(swap.what) + ", command " + std::to_string(c.command));
            EXPECT_EQ(RunResult(Command(c.command, swap.folder)), c.result);
        }
        swap.after();
        EXPECT_EQ(testenv::ReadFileText(victim / "Launcher"), "other program");
        EXPECT_EQ(StateOf(victim).mode, 0700u);
        EXPECT_EQ(StateOf(victim).gid, 0u);
        EXPECT_EQ(testenv::ReadFileText(otherCase / "Launcher"), "other program");
        EXPECT_EQ(StateOf(otherCase).gid, 0u);
    }
    EXPECT_EQ(Slot(L"Directory"), plat::FromUtf8(registered.string()));
    EXPECT_EQ(testenv::ReadFileText(registered / "Launcher"), "launcher");
    // The registered folder itself is still served.
    EXPECT_EQ(RunResult(Command(kCommandUninstall, registered)), 0);
    EXPECT_FALSE(fs::exists(registered));
}

// The uninstall entry's name comes from the record: an installation of another registry path
// that names itself like an existing one neither replaces nor, on its uninstall, deletes that
// entry, and gives its slot back.
TEST_F(AssistantProcess, AnUninstallEntryOfAnotherInstallationIsNeverTakenOver) {
    const fs::path first = games_ / "First";
    ASSERT_EQ(RunResult(Command(kCommandInstall, first)), 0);
    const std::wstring entry = std::wstring(kUninstallKeyRoot) + L"\\Test Game 0";
    const std::wstring otherPath = L"SOFTWARE\\Impostor\\Game";
    AssistantMessage impostor = Command(kCommandInstall, games_ / "Impostor");
    impostor.record.regPath = otherPath;
    EXPECT_EQ(RunResult(impostor), kResultCntCreateUninstallRegPath);
    EXPECT_NE(Log().find("belongs to another installation"), std::string::npos) << Log();
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, entry, L"InstallLocation"),
              plat::FromUtf8(first.string()));
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, otherPath + L"\\Install", L"Directory"),
              L"");
    EXPECT_EQ(RunResult(Command(kCommandUninstall, first)), 0);
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, entry));
}

// Another program's folder and a private folder such as ~/.ssh, neither holding our launcher nor
// listed, keep their owners and rights: neither installing into them nor asking for rights hands
// their files to the user and the group.
TEST_F(AssistantProcess, FoldersOfOtherProgramsAreNeitherInstalledIntoNorOpened) {
    const fs::path other = games_ / "OtherProgram";
    fs::create_directories(other / "bin");
    testenv::WriteFileText(other / "bin" / "service", "service");
    fs::permissions(other / "bin" / "service", fs::perms(0700));
    fs::permissions(other, fs::perms(0755));
    const fs::path keys = games_ / ".ssh";
    fs::create_directories(keys);
    testenv::WriteFileText(keys / "id_ed25519", "secret key");
    fs::permissions(keys / "id_ed25519", fs::perms(0600));
    fs::permissions(keys, fs::perms(0700));
    // A folder anyone may write: what root put below it could be swapped by anyone.
    const fs::path shared = games_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0777));
    const struct {
        fs::path path;
        mode_t mode;
    } untouched[] = {{other, 0755},
                     {other / "bin", 0755},
                     {other / "bin" / "service", 0700},
                     {keys, 0700},
                     {keys / "id_ed25519", 0600}};
    const struct {
        fs::path folder;
        uint32_t command;
        int32_t result;
        const char* logged;
    } cases[] = {
        {other, kCommandGetRights, kResultCntFoundDir, "not an installation registered"},
        {other, kCommandInstall, kResultCntCreateDir, "no installation of ours"},
        {keys, kCommandGetRights, kResultCntFoundDir, "not an installation registered"},
        {keys, kCommandInstall, kResultCntCreateDir, "no installation of ours"},
        {shared / "Game", kCommandInstall, kResultCntCreateDir,
         "can be changed by others than root"},
        // Nothing is made on the way either.
        {shared / "deep" / "er" / "Game", kCommandInstall, kResultCntCreateDir,
         "can be changed by others than root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string() + " command " + std::to_string(c.command));
        EXPECT_EQ(RunResult(Command(c.command, c.folder)), c.result);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        for (const auto& u : untouched) {
            const FileState state = StateOf(u.path);
            EXPECT_EQ(state.mode, u.mode) << u.path;
            EXPECT_EQ(state.uid, 0u) << u.path;
            EXPECT_EQ(state.gid, 0u) << u.path;
        }
    }
    EXPECT_FALSE(fs::exists(shared / "Game"));
    EXPECT_FALSE(fs::exists(shared / "deep")) << "root made a folder where anyone may write";
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine,
                                    std::wstring(kUninstallKeyRoot) + L"\\Test Game 0"));

    // A folder holding a file of the launcher's name is not ours: nothing but root's own record
    // of a registration makes a folder an installation.
    const fs::path planted = games_ / "Planted";
    fs::create_directories(planted);
    testenv::WriteFileText(planted / "Launcher", "launcher");
    testenv::WriteFileText(planted / "data.pak", "data");
    fs::permissions(planted / "data.pak", fs::perms(0600));
    EXPECT_EQ(RunResult(Command(kCommandInstall, planted)), kResultCntCreateDir);
    EXPECT_EQ(RunResult(Command(kCommandGetRights, planted)), kResultCntFoundDir);
    EXPECT_EQ(StateOf(planted / "data.pak").mode, 0600u);
    EXPECT_EQ(StateOf(planted / "data.pak").gid, 0u);

    // An installation root registered stays ours, whatever its launcher file is called, and is
    // taken again by a second install into it.
    const fs::path again = games_ / "Again";
    ASSERT_EQ(RunResult(Command(kCommandInstall, again)), 0);
    testenv::WriteFileText(again / "data.pak", "data");
    fs::permissions(again / "data.pak", fs::perms(0600));
    EXPECT_EQ(RunResult(Command(kCommandGetRights, again)), 0);
    EXPECT_EQ(StateOf(again / "data.pak").mode, 0644u);
    EXPECT_EQ(RunResult(Command(kCommandInstall, again)), 0);
    EXPECT_EQ(Slot(L"Directory"), plat::FromUtf8(again.string()));
    EXPECT_EQ(StateOf(again / "data.pak").gid, UsersGroup());
}

// A refused uninstall ends no process and says so: a folder that is not listed, or one that is
// listed but does not hold the launcher, keeps its running client and its files.
TEST_F(AssistantProcess, RefusedUninstallEndsNoProcessAndReportsAFailure) {
    const fs::path swapped = games_ / "Swapped";
    ASSERT_EQ(RunResult(Command(kCommandInstall, swapped)), 0);
    fs::rename(swapped, games_ / "Swapped.registered");
    fs::create_directories(swapped);
    testenv::WriteFileText(swapped / "Launcher", "launcher");
    const fs::path unlisted = games_ / "Unlisted";
    fs::create_directories(unlisted);
    testenv::WriteFileText(unlisted / "Launcher", "planted launcher");
    for (const fs::path& folder : {unlisted, swapped}) {
        SCOPED_TRACE(folder.string());
        fs::copy_file("/bin/sleep", folder / "game.bin");
        const Child client = StartChild({(folder / "game.bin").string(), "30"}, "", false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it exec

        EXPECT_EQ(RunResult(Command(kCommandUninstall, folder)), kResultCntFoundDir);
        EXPECT_EQ(waitpid(client.pid, nullptr, WNOHANG), 0) << "the client still runs";
        EXPECT_TRUE(fs::exists(folder / "game.bin"));
        kill(client.pid, SIGKILL);
        WaitChild(client.pid, 3000);
    }
    EXPECT_EQ(testenv::ReadFileText(unlisted / "Launcher"), "planted launcher");
}

TEST_F(AssistantProcess, RecordsNamingFoldersOutsideAnInstallationAreRefused) {
    const fs::path real = temp_ / "real";
    fs::create_directories(real / "Game");
    fs::permissions(real / "Game", fs::perms(0700));
    fs::create_symlink(real, games_ / "linked");
    // Another user's folder, and a folder inside it.
    const fs::path others = games_ / "others";
    fs::create_directories(others / "Game");
    fs::permissions(others / "Game", fs::perms(0700));
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((others / "Game").c_str(), 65534, 65534), 0);
    const struct {
        std::string folder;
        uint32_t command;
        int32_t result;
    } cases[] = {
        {"/", kCommandInstall, kResultCntCreateDir},
        {"/usr", kCommandInstall, kResultCntCreateDir},
        {"/usr/share/testgame", kCommandInstall, kResultCntCreateDir},
        {"/root", kCommandInstall, kResultCntCreateDir},
        {(games_ / "a" / ".." / "b").string(), kCommandInstall, kResultCntCreateDir},
        {(games_ / "linked" / "Game").string(), kCommandInstall, kResultCntCreateDir},
        {(games_ / "linked" / "Game").string(), kCommandGetRights, kResultCntFoundDir},
        {"/usr", kCommandUninstall, kResultCntFoundDir},
        {(games_ / "linked" / "Game").string(), kCommandUninstall, kResultCntFoundDir},
        {(others / "Game").string(), kCommandInstall, kResultCntCreateDir},
        {(others / "New").string(), kCommandInstall, kResultCntCreateDir},
        {(others / "Game").string(), kCommandGetRights, kResultCntFoundDir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " command " + std::to_string(c.command));
        EXPECT_EQ(RunResult(Command(c.command, c.folder)), c.result);
        EXPECT_NE(Log().find("record refused"), std::string::npos) << Log();
    }
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, kRegPath));
    EXPECT_EQ(StateOf(real / "Game").mode, 0700u);
    EXPECT_EQ(StateOf(others / "Game").mode, 0700u);
    EXPECT_EQ(StateOf(others / "Game").uid, 65534u);
    EXPECT_FALSE(fs::exists(others / "New"));
    EXPECT_FALSE(fs::exists(games_ / "b"));
    EXPECT_FALSE(fs::exists(games_ / "a"));
}

TEST_F(AssistantProcess, BadFramesAndSecretsAreReadFailures) {
    const AssistantMessage install = Command(kCommandInstall, games_ / "Frames");
    std::vector<uint8_t> record;
    ASSERT_TRUE(EncodeAssistantRecord(install.record, 1, record).Ok());
    const std::vector<uint8_t> installCode = {1, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> frames;
        Answer result;
    };
    std::vector<uint8_t> truncated(record.begin(), record.begin() + 5000);
    std::vector<uint8_t> oversized = record;
    oversized.resize(6000);
    const Case cases[] = {
        {"truncated record", {installCode, truncated}, {kMessageWorkResult, 1, 12}},
        {"oversized record", {installCode, oversized}, {kMessageWorkResult, 1, 12}},
        {"record without its icon entry", {installCode, record}, {kMessageWorkResult, 1, 12}},
        {"command frame of 8 bytes", {{1, 0, 0, 0, 0, 0, 0, 0}}, {kMessageWorkResult, 0, 12}},
        {"unknown command", {{42, 0, 0, 0}}, {kMessageWorkResult, 42, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherDouble launcher(assistant_);
        launcher.Start();
        ASSERT_EQ(launcher.Connect().lParam, 0);
        ASSERT_TRUE(launcher.WriteText(kSecret));
        for (const auto& frame : c.frames)
            ASSERT_TRUE(launcher.Write(frame));
        EXPECT_EQ(LauncherDouble::FinalResult(launcher.Finish()), c.result);
    }
    {
        SCOPED_TRACE("wrong secret");
        LauncherDouble launcher(assistant_);
        launcher.Start();
        ASSERT_EQ(launcher.Connect().lParam, 0);
        // The assistant may close the pipe as soon as it has read the secret, so the command
        // frames that follow can fail to send; only the answer matters.
        ASSERT_TRUE(launcher.WriteText(std::string(64, 'f')));
        launcher.Write({1, 0, 0, 0});
        EXPECT_EQ(LauncherDouble::FinalResult(launcher.Finish()),
                  (Answer{kMessageWorkResult, 0, 12}));
    }
    EXPECT_FALSE(fs::exists(games_ / "Frames"));
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, kRegPath));
}

TEST_F(AssistantProcess, NoSecretOnStandardInputMeansNoConnection) {
    LauncherDouble launcher(assistant_);
    launcher.Start("not a secret\n");
    const Answer init = launcher.Connect();
    EXPECT_EQ(init.message, kMessageInitResult);
    EXPECT_EQ(init.lParam, kResultCntOpenPipe);
    EXPECT_EQ(launcher.Finish().size(), 1u);
}

// The pipe is served by another process of the same user, not by the one that started the
// assistant.
TEST_F(AssistantProcess, APipeOfAnotherProcessIsRefused) {
    const std::string name = "launcher_" + assistant_.filename().string();
    Child impostor =
        StartChild({testenv::BuiltProgram("assistant_pipe_squatter").string(), name}, "", true);
    ASSERT_GT(impostor.pid, 0);
    ASSERT_EQ(ReadOutput(impostor.outFd, 5000).substr(0, 5), "ready");
    LauncherDouble launcher(assistant_);
    launcher.Start();
    const Answer init = launcher.Connect();
    EXPECT_EQ(init.message, kMessageInitResult);
    EXPECT_EQ(init.lParam, kResultCntOpenPipe);
    EXPECT_NE(init.wParam, 0u);
    launcher.Finish();
    kill(impostor.pid, SIGTERM);
    WaitChild(impostor.pid, 5000);
    close(impostor.outFd);
}

// A window number of another user, or of another process of the launcher's user, given as the
// launcher's window: the answers go nowhere.
TEST_F(AssistantProcess, AnswersReachOnlyTheWindowOfTheStartingProcess) {
    for (const char* uid : {"65534", "0"}) {
        SCOPED_TRACE(std::string("window of uid ") + uid);
        Child victim = StartChild({testenv::BuiltProgram("window_peer").string(), "-", "--uid", uid,
                                   "serve", "Planted", "", "8000", "--accept-root"},
                                  "", true);
        ASSERT_GT(victim.pid, 0);
        const std::string first = ReadOutput(victim.outFd, 3000);
        ASSERT_EQ(first.substr(0, 7), "handle ") << first;
        const plat::WindowHandle planted =
            static_cast<plat::WindowHandle>(std::stoul(first.substr(7)));

        LauncherDouble launcher(assistant_);
        launcher.Start(std::string(kSecret) + "\n", planted);
        ASSERT_TRUE(launcher.AcceptOnly());
        ASSERT_TRUE(launcher.SendCommand(Command(kCommandGetRights, games_)));
        EXPECT_TRUE(launcher.Finish().empty());
        EXPECT_EQ(ReadOutput(victim.outFd, 500).find("msg"), std::string::npos);
        EXPECT_NE(Log().find("answer not sent"), std::string::npos) << Log();
        kill(victim.pid, SIGTERM);
        WaitChild(victim.pid, 5000);
        close(victim.outFd);
    }
}

// Only the processes of the installation's client program end; the same program elsewhere runs on,
// and so does a program of a folder that holds no launcher of ours.
TEST_F(AssistantProcess, KillProcessEndsOnlyTheInstallationsClient) {
    const fs::path folder = games_ / "Running";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    testenv::WriteFileText(folder / "Launcher", "launcher");
    fs::copy_file("/bin/sleep", folder / "game.bin");
    fs::copy_file("/bin/sleep", temp_ / "game.bin");
    const fs::path otherProgram = games_ / "OtherProgram";
    fs::create_directories(otherProgram);
    fs::copy_file("/bin/sleep", otherProgram / "game.bin");
    const Child inside = StartChild({(folder / "game.bin").string(), "30"}, "", false);
    const Child outside = StartChild({(temp_ / "game.bin").string(), "30"}, "", false);
    const Child other = StartChild({(otherProgram / "game.bin").string(), "30"}, "", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let them exec

    EXPECT_EQ(RunResult(Command(kCommandKillProcess, otherProgram)), kResultCntKillProcess);
    EXPECT_EQ(waitpid(other.pid, nullptr, WNOHANG), 0) << "no launcher there: it runs on";
    kill(other.pid, SIGKILL);
    WaitChild(other.pid, 3000);

    EXPECT_EQ(RunResult(Command(kCommandKillProcess, folder)), kResultOk);
    EXPECT_EQ(WaitChild(inside.pid, 3000), -2) << "ended by a signal";
    EXPECT_EQ(waitpid(outside.pid, nullptr, WNOHANG), 0) << "the other copy still runs";

    AssistantMessage elsewhere = Command(kCommandKillProcess, folder);
    elsewhere.record.temp = plat::FromUtf8((temp_ / "game.bin").string());
    EXPECT_EQ(RunResult(elsewhere), kResultCntKillProcess);
    EXPECT_EQ(waitpid(outside.pid, nullptr, WNOHANG), 0) << "a program outside is never ended";
    kill(outside.pid, SIGKILL);
    WaitChild(outside.pid, 3000);
}

TEST_F(AssistantProcess, AnyOtherArgumentCountEndsSilently) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{assistant_.string()},
          std::vector<std::string>{assistant_.string(), "1", "2"}}) {
        const Child child = StartChild(argv, std::string(kSecret) + "\n", false);
        EXPECT_EQ(WaitChild(child.pid, 10000), 0);
    }
    EXPECT_FALSE(fs::exists(assistant_.string() + ".log"));
}

// The rename of an installation: its folder moves beside the old one and its registration follows.
class RenameProcess : public AssistantProcess {
protected:
    void SetUp() override {
        AssistantProcess::SetUp();
        if (IsSkipped())
            return;
        from_ = games_ / "Test Game";
        ASSERT_EQ(RunResult(Command(kCommandInstall, from_)), 0);
        testenv::WriteFileText(from_ / "Launcher", "launcher");
        testenv::WriteFileText(from_ / "data.pak", "pak");
        inode_ = Inode(from_);
    }

    static uint64_t Inode(const fs::path& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // The rename request as the launcher sends it: the record carries the new names, the request
    // the new folder and the old names.
    AssistantMessage Rename(const std::wstring& destination,
                            const std::wstring& newRegPath = kRegPath,
                            const std::wstring& oldRegPath = kRegPath) const {
        AssistantMessage message = Command(kCommandSetLongName, from_);
        message.record.fullName = L"New Game";
        message.record.iconName = L"New Game";
        message.record.shortName = L"ng";
        message.record.regPath = newRegPath;
        message.icons = {AssistantIconEntry{L"New Game", L"Launcher", true}};
        message.record.temp = L"\"" + destination + L"\" \"tg\" \"Test Game\" \"" + oldRegPath +
                              L"\" \"Test Game\" 7";
        return message;
    }
    AssistantMessage Rename(const fs::path& destination,
                            const std::wstring& newRegPath = kRegPath) const {
        return Rename(plat::FromUtf8(destination.string()), newRegPath);
    }

    // Every link for all users: its file name and the program it starts.
    std::map<std::string, std::wstring> Links() const {
        std::map<std::string, std::wstring> links;
        const fs::path menu = sandbox_ / "usr" / "local" / "share" / "applications";
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(menu, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (it->path().extension() == ".desktop")
                links[fs::relative(it->path(), menu).string()] =
                    ReadShortcutTarget(it->path()).value_or(L"?");
        }
        return links;
    }

    static std::wstring Entry(const std::wstring& name) {
        return std::wstring(kUninstallKeyRoot) + L"\\" + name;
    }

    // The installation registered at `folder` under the new names, under the registry path.
    void ExpectRenamed(const fs::path& folder, const std::wstring& regPath) {
        const std::wstring text = plat::FromUtf8(folder.string());
        EXPECT_EQ(Inode(folder), inode_) << "not the installation's folder";
        EXPECT_EQ(testenv::ReadFileText(folder / "data.pak"), "pak");
        EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, regPath + L"\\Install", L"Directory"),
                  text);
        const std::optional<InstallationRecord> record = ReadInstallationRecord(regPath, 0);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->folder, text);
        EXPECT_EQ(record->fullName, L"New Game");
        EXPECT_EQ(record->inode, inode_);
        EXPECT_EQ(
            plat::RegGetString(RegRoot::LocalMachine, Entry(L"New Game 0"), L"InstallLocation"),
            text);
        EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, Entry(L"Test Game 0")));
        const std::map<std::string, std::wstring> links = Links();
        EXPECT_FALSE(links.empty());
        for (const auto& [name, target] : links) {
            EXPECT_EQ(target, text + L"/Launcher") << name;
            EXPECT_NE(name.find("New Game"), std::string::npos) << name;
        }
    }

    // Nothing of the installation changed.
    void ExpectUnchanged() {
        const std::wstring text = plat::FromUtf8(from_.string());
        EXPECT_EQ(Inode(from_), inode_);
        EXPECT_EQ(testenv::ReadFileText(from_ / "data.pak"), "pak");
        EXPECT_EQ(Slot(L"Directory"), text);
        const std::optional<InstallationRecord> record = ReadInstallationRecord(kRegPath, 0);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->folder, text);
        EXPECT_EQ(record->fullName, L"Test Game");
        EXPECT_EQ(
            plat::RegGetString(RegRoot::LocalMachine, Entry(L"Test Game 0"), L"InstallLocation"),
            text);
        EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, Entry(L"New Game 0")));
        EXPECT_EQ(Links(), linksBefore_);
    }

    fs::path from_;
    uint64_t inode_ = 0;
    std::map<std::string, std::wstring> linksBefore_;
};

const std::wstring kNewRegPath = L"SOFTWARE\\TestMaker\\NewGame";

TEST_F(RenameProcess, TheFolderMovesAndTheRegistrationFollowsUnderTheSamePath) {
    const fs::path to = games_ / "New Game";
    const std::vector<Answer> answers = Run(Rename(to));
    EXPECT_EQ(answers.back(), (Answer{kMessageWorkResult, kCommandSetLongName, 0})) << Log();
    EXPECT_EQ(answers[answers.size() - 2], (Answer{kMessageWorkResult, kCommandProgress, 100}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(from_)));
    ExpectRenamed(to, kRegPath);
    // The slot keeps its number; the update action follows the launcher.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(Slot(L"Directory" + std::to_wstring(i)), L"") << i;
    const fs::path actions = sandbox_ / "usr" / "share" / "polkit-1" / "actions";
    EXPECT_TRUE(
        fs::exists(actions / (ElevatedUpdateActionId((to / "Launcher").string()) + ".policy")));
    EXPECT_FALSE(
        fs::exists(actions / (ElevatedUpdateActionId((from_ / "Launcher").string()) + ".policy")));
    const std::string log = Log();
    for (const char* line :
         {"SetLongName - begin", "sInstallFolderDst = ", "sOldLongName = Test Game",
          "sNewLongName = New Game", "\" result ok", "SetLongName - end"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // A rename that finished is found finished when it is sent again.
    EXPECT_EQ(RunResult(Rename(to)), 0) << Log();
    ExpectRenamed(to, kRegPath);
}

TEST_F(RenameProcess, ANewRegistryPathTakesTheRegistrationAlong) {
    const fs::path to = games_ / "New Game";
    EXPECT_EQ(RunResult(Rename(to, kNewRegPath)), 0) << Log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(from_)));
    ExpectRenamed(to, kNewRegPath);
    EXPECT_EQ(Slot(L"Directory"), L"");
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, InstallationRecordKey(kRegPath, 0)));
    EXPECT_EQ(RunResult(Rename(to, kNewRegPath)), 0) << Log();
    ExpectRenamed(to, kNewRegPath);
    EXPECT_EQ(Slot(L"Directory"), L"");
}

// Only the registry path changes names (the folder moves to the long name it did not carry): the
// uninstall entry keeps its name and slot, and is the installation's own, not another's.
TEST_F(RenameProcess, ANewRegistryPathUnderTheSameLongNameKeepsItsEntry) {
    const fs::path to = games_ / "Test Game Online";
    AssistantMessage message = Rename(to, kNewRegPath);
    message.record.fullName = L"Test Game";
    message.record.iconName = L"Test Game";
    message.icons = {AssistantIconEntry{L"Test Game", L"Launcher", true}};
    EXPECT_EQ(RunResult(message), 0) << Log();
    const std::wstring text = plat::FromUtf8(to.string());
    EXPECT_EQ(Inode(to), inode_);
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, kNewRegPath + L"\\Install", L"Directory"),
              text);
    EXPECT_EQ(Slot(L"Directory"), L"");
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, Entry(L"Test Game 0"), L"InstallLocation"),
              text);
    const std::map<std::string, std::wstring> links = Links();
    EXPECT_FALSE(links.empty());
    for (const auto& [name, target] : links)
        EXPECT_EQ(target, text + L"/Launcher") << name;
}

// Another installation's uninstall entry under the new name stops the rename before anything
// moves.
TEST_F(RenameProcess, AnotherInstallationsEntryUnderTheNewNameStopsTheRenameBeforeTheMove) {
    linksBefore_ = Links();
    const std::wstring other = Entry(L"New Game 0");
    ASSERT_TRUE(plat::RegCreateKey(RegRoot::LocalMachine, other));
    ASSERT_TRUE(
        plat::RegSetString(RegRoot::LocalMachine, other, L"InstallLocation", L"/opt/other"));
    for (const std::wstring& regPath : {kRegPath, kNewRegPath}) {
        SCOPED_TRACE(plat::ToUtf8(regPath));
        EXPECT_NE(RunResult(Rename(games_ / "New Game", regPath)), 0) << Log();
        EXPECT_NE(Log().find("belongs to another installation"), std::string::npos) << Log();
        EXPECT_FALSE(fs::exists(games_ / "New Game"));
        EXPECT_EQ(Inode(from_), inode_);
        EXPECT_EQ(Slot(L"Directory"), plat::FromUtf8(from_.string()));
        EXPECT_EQ(ReadInstallationRecord(kRegPath, 0)->folder, plat::FromUtf8(from_.string()));
        EXPECT_EQ(
            plat::RegGetString(RegRoot::LocalMachine, Entry(L"Test Game 0"), L"InstallLocation"),
            plat::FromUtf8(from_.string()));
        EXPECT_EQ(
            plat::RegGetString(RegRoot::LocalMachine, kNewRegPath + L"\\Install", L"Directory")
                .value_or(L""),
            L"");
        EXPECT_EQ(Links(), linksBefore_);
    }
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, other, L"InstallLocation"), L"/opt/other");
}

// The folder keeps its name when only names it does not carry change: nothing moves, the
// registration is written again under the new names.
TEST_F(RenameProcess, TheSameFolderNameRegistersTheNewNamesWithoutAMove) {
    const std::vector<Answer> answers = Run(Rename(from_));
    EXPECT_EQ(answers.back(), (Answer{kMessageWorkResult, kCommandSetLongName, 0})) << Log();
    ExpectRenamed(from_, kRegPath);
    EXPECT_EQ(Log().find("MoveFiles"), std::string::npos) << Log();
}

// A rename stopped after any of its steps finishes when it is sent again.
TEST_F(RenameProcess, ARenameStoppedBetweenStepsFinishesWhenSentAgain) {
    const fs::path to = games_ / "New Game";
    const std::wstring toText = plat::FromUtf8(to.string());
    InstallationRecord record = *ReadInstallationRecord(kRegPath, 0);
    const auto moveFolder = [&] { fs::rename(from_, to); };
    const auto renameSlot = [&] {
        plat::RegSetString(RegRoot::LocalMachine, kRegPath + L"\\Install", L"Directory", toText);
    };
    const auto renameRecord = [&] {
        InstallationRecord renamed = record;
        renamed.folder = toText;
        WriteInstallationRecord(kRegPath, renamed);
    };
    // The old names go before the slot names the new folder.
    const auto dropOldLinks = [&] {
        for (const auto& [name, target] : Links()) {
            if (name.find("Test Game") != std::string::npos)
                fs::remove(sandbox_ / "usr" / "local" / "share" / "applications" / name);
        }
    };
    const auto dropOldEntry = [&] {
        plat::RegDeleteKey(RegRoot::LocalMachine, Entry(L"Test Game 0"));
    };
    // A rename under the new path that stopped before the old slot and record went.
    const auto renameKeepingOldSlot = [&] {
        ASSERT_EQ(RunResult(Rename(to, kNewRegPath)), 0);
        plat::RegSetString(RegRoot::LocalMachine, kRegPath + L"\\Install", L"Directory",
                           record.folder);
        WriteInstallationRecord(kRegPath, record);
    };
    const auto registerUnderNewPath = [&] {
        plat::RegCreateKey(RegRoot::LocalMachine, kNewRegPath + L"\\Install");
        InstallDirList list;
        ASSERT_TRUE(list.Open(RegRoot::LocalMachine, kNewRegPath));
        ASSERT_EQ(list.Claim(toText), 0);
        InstallationRecord renamed = record;
        renamed.folder = toText;
        WriteInstallationRecord(kNewRegPath, renamed);
    };
    const struct {
        const char* state;
        std::wstring regPath;
        std::vector<std::function<void()>> steps;
    } cases[] = {
        {"moved", kRegPath, {moveFolder}},
        {"moved, old links gone", kRegPath, {moveFolder, dropOldLinks}},
        {"moved, old names gone, slot renamed",
         kRegPath,
         {moveFolder, dropOldLinks, dropOldEntry, renameSlot}},
        {"moved, old names gone, slot and record renamed",
         kRegPath,
         {moveFolder, dropOldLinks, dropOldEntry, renameSlot, renameRecord}},
        {"registered under the new path, not moved", kNewRegPath, {registerUnderNewPath}},
        {"registered under the new path and moved",
         kNewRegPath,
         {registerUnderNewPath, moveFolder}},
        {"registered under the new path, the old slot left", kNewRegPath, {renameKeepingOldSlot}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // A fresh installation under the old names (the one of the set-up for the first case).
        if (!fs::exists(from_)) {
            ASSERT_EQ(RunResult(Command(kCommandInstall, from_)), 0);
            testenv::WriteFileText(from_ / "Launcher", "launcher");
            testenv::WriteFileText(from_ / "data.pak", "pak");
            inode_ = Inode(from_);
        }
        ASSERT_EQ(RunResult(Command(kCommandInstall, from_)), 0);
        record = *ReadInstallationRecord(kRegPath, 0);
        ASSERT_EQ(record.folder, plat::FromUtf8(from_.string()));
        ASSERT_EQ(record.fullName, L"Test Game");
        ASSERT_TRUE(plat::RegKeyExists(RegRoot::LocalMachine, Entry(L"Test Game 0")));

        for (const auto& step : c.steps)
            step();
        EXPECT_EQ(RunResult(Rename(to, c.regPath)), 0) << Log();
        ExpectRenamed(to, c.regPath);
        if (c.regPath != kRegPath) {
            EXPECT_EQ(Slot(L"Directory"), L"");
        }
        // Nothing of this case is left for the next one.
        fs::remove_all(to);
        plat::RegDeleteKey(RegRoot::LocalMachine, kRegPath + L"\\Install\\Installation0");
        plat::RegSetString(RegRoot::LocalMachine, kRegPath + L"\\Install", L"Directory", L"");
        plat::RegDeleteKey(RegRoot::LocalMachine, kNewRegPath);
        plat::RegDeleteKey(RegRoot::LocalMachine, Entry(L"New Game 0"));
        for (const auto& [name, target] : Links())
            fs::remove(sandbox_ / "usr" / "local" / "share" / "applications" / name);
    }
}

// Requests that name anything but a new name beside an installation of the asking user's own are
// refused, and nothing changes: no folder, no registration, no link.
TEST_F(RenameProcess, HostileRequestsChangeNothing) {
    linksBefore_ = Links();
    ASSERT_FALSE(linksBefore_.empty());
    const std::wstring games = plat::FromUtf8(games_.string());
    // Another program's folder where the new one would go.
    const fs::path taken = games_ / "Taken";
    fs::create_directories(taken);
    testenv::WriteFileText(taken / "their.txt", "theirs");
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directories(elsewhere);
    // Not an installation of ours, and a link to ours.
    const fs::path unrecorded = games_ / "Unrecorded";
    fs::create_directories(unrecorded);
    testenv::WriteFileText(unrecorded / "Launcher", "launcher");
    const fs::path link = games_ / "Link";
    fs::create_directory_symlink(from_, link);

    const auto withTemp = [&](const std::wstring& temp) {
        AssistantMessage message = Rename(games_ / "New Game");
        message.record.temp = temp;
        return message;
    };
    const auto withSource = [&](const fs::path& source) {
        AssistantMessage message = Rename(games_ / "New Game");
        message.record.installFolder = plat::FromUtf8(source.string());
        message.record.temp = L"\"" + games + L"/New Game\" \"tg\" \"Test Game\" \"" + kRegPath +
                              L"\" \"Test Game\" 7";
        return message;
    };
    const std::wstring longName(256, L'n');
    const struct {
        const char* what;
        AssistantMessage message;
        const char* reason;  // in the log
    } cases[] = {
        {"another parent folder", Rename(elsewhere / "New Game"), "is not beside the old one"},
        {"a relative folder", Rename(std::wstring(L"New Game")), "is not beside the old one"},
        {"the parent itself", Rename(games + L"/.."), "names a folder itself or its parent"},
        {"a step out and back", Rename(games + L"/New/../New Game"), "is not beside the old one"},
        {"a backslash in the name", Rename(games + L"/New\\Game"), "holds a path separator"},
        {"a line break in the name", Rename(games + L"/New\nGame"), "holds a control character"},
        {"an over-long name", Rename(games + L"/" + longName), "name is too long"},
        {"an existing folder of another program", Rename(taken), "already exists"},
        {"the old registry path of another game",
         Rename(games + L"/New Game", kRegPath, L"SOFTWARE\\TestMaker\\Other"),
         "is not an installation registered by this assistant"},
        {"an over-long registry path",
         Rename(games + L"/New Game", kRegPath, L"SOFTWARE\\" + std::wstring(300, L'r')),
         "text 4 of the request is too long"},
        {"four texts",
         withTemp(L"\"" + games + L"/New Game\" \"tg\" \"Test Game\" \"" + kRegPath + L"\" 7"),
         "text 5 of the request is not in double quotes"},
        {"no number",
         withTemp(L"\"" + games + L"/New Game\" \"tg\" \"Test Game\" \"" + kRegPath +
                  L"\" \"Test Game\""),
         "no blank after text 5"},
        {"a folder not registered", withSource(unrecorded),
         "is not an installation registered by this assistant"},
        {"a link to the installation", withSource(link), "record refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunResult(c.message), kResultCntCreateDir) << Log();
        EXPECT_NE(Log().find(c.reason), std::string::npos) << Log();
        // A value never starts a log line of its own.
        EXPECT_EQ(Log().find("\nGame"), std::string::npos) << Log();
        ExpectUnchanged();
        EXPECT_FALSE(fs::exists(games_ / "New Game"));
        EXPECT_FALSE(fs::exists(elsewhere / "New Game"));
        EXPECT_EQ(testenv::ReadFileText(taken / "their.txt"), "theirs");
        EXPECT_EQ(testenv::ReadFileText(unrecorded / "Launcher"), "launcher");
    }
}

// A guest installation is the launcher's to rename, even one root once registered.
TEST_F(RenameProcess, AGuestInstallationIsLeftToTheLauncher) {
    linksBefore_ = Links();
    testenv::WriteFileText(from_ / "guest.dat", "");
    EXPECT_EQ(RunResult(Rename(games_ / "New Game")), kResultCntCreateDir);
    EXPECT_NE(Log().find("guest installation"), std::string::npos) << Log();
    ExpectUnchanged();
}

constexpr uid_t kAttacker = 65534;  // nobody: the user who starts the launcher
constexpr uid_t kOther = 65533;     // another local user

// The assistant as the launcher of another user starts it: a setuid copy gives the real uid of the
// user who runs it, which is what PKEXEC_UID carries under pkexec.
class AssistantAsUser : public AssistantProcess {
protected:
    void SetUp() override {
        AssistantProcess::SetUp();
        if (IsSkipped())
            return;
        const fs::path folder = temp_ / "suid";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        suid_ = folder / "Corvane.Zq4wR7";
        fs::copy_file(assistant_, suid_);
        chmod(suid_.c_str(), 04755);
        struct statvfs mount {};
        if (statvfs(folder.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0)
            GTEST_SKIP() << "the temporary folder does not honour set-user-id programs";
        fs::permissions(games_, fs::perms(0755));
    }

    // One exchange with the assistant as a launcher of the given user (in the `users` group);
    // the result code, or a large negative number when the exchange itself failed.
    intptr_t RunAs(uid_t uid, const AssistantMessage& message) {
        int fds[2];
        if (pipe(fds) != 0)
            return -1000;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const gid_t users = UsersGroup();
            if (setgroups(1, &users) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
                _exit(3);
            plat::SetRuntimeFolder({});
            intptr_t result = -2000;
            {
                LauncherDouble launcher(suid_);
                if (launcher.Ready()) {
                    launcher.Start();
                    const Answer init = launcher.Connect();
                    if (init.message == kMessageInitResult && init.lParam == 0 &&
                        launcher.SendCommand(message))
                        result = LauncherDouble::FinalResult(launcher.Finish()).lParam;
                    else
                        result = -3000 - init.lParam;
                }
            }
            if (write(fds[1], &result, sizeof result) != sizeof result)
                _exit(4);
            _exit(0);
        }
        close(fds[1]);
        intptr_t result = -4000;
        if (read(fds[0], &result, sizeof result) != sizeof result)
            result = -5000;
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return result;
    }

    std::string SuidLog() const { return testenv::ReadFileText(suid_.string() + ".log"); }

    fs::path suid_;
};

// An existing empty folder of root's (a service's plug-in folder, a mount point, the home folder of
// an account still to come) never becomes the installation of a user who names it.
TEST_F(AssistantAsUser, AnEmptyFolderOfAnotherUserIsNeverTakenOver) {
    // e.g. an empty plug-in folder of a service run by root, a mount point, /home/<future user>
    const fs::path plugins = games_ / "service" / "plugins";
    fs::create_directories(plugins);
    fs::permissions(games_ / "service", fs::perms(0755));
    fs::permissions(plugins, fs::perms(0755));
    EXPECT_EQ(RunAs(kAttacker, Command(kCommandInstall, plugins)), kResultCntCreateDir)
        << SuidLog();
    EXPECT_NE(SuidLog().find("not to the one who installs"), std::string::npos) << SuidLog();
    const FileState state = StateOf(plugins);
    EXPECT_EQ(state.uid, 0u) << "root's folder now belongs to uid " << state.uid;
    EXPECT_EQ(state.mode, 0755u) << "and is open to the group";
    // A folder the assistant makes, or an empty one of the user's own, is taken.
    EXPECT_EQ(RunAs(kAttacker, Command(kCommandInstall, games_ / "service" / "new")), 0);
    EXPECT_EQ(StateOf(games_ / "service" / "new").uid, 0u) << "an installation is root's";
}

// An installation is root's: a member of the install group can neither replace its files nor move
// them between installations. Ending the client ends only the asking user's processes: root playing
// from the attacker's installation is not ended by the attacker.
TEST_F(AssistantAsUser, KillProcessEndsNoProcessOfAnotherUser) {
    const fs::path mine = games_ / "Mine";
    ASSERT_EQ(RunAs(kAttacker, Command(kCommandInstall, mine)), 0) << SuidLog();
    const fs::path theirs = games_ / "Theirs";
    ASSERT_EQ(RunResult(Command(kCommandInstall, theirs)), 0);
    fs::copy_file("/bin/sleep", mine / "game.bin");
    fs::permissions(mine / "game.bin", fs::perms(0755));
    fs::copy_file("/bin/sleep", theirs / "game.bin");
    fs::permissions(theirs / "game.bin", fs::perms(0755));
    const pid_t member = fork();
    if (member == 0) {
        const gid_t users = UsersGroup();
        if (setgroups(1, &users) != 0 || setgid(kAttacker) != 0 || setuid(kAttacker) != 0)
            _exit(3);
        const bool moved = rename((theirs / "game.bin").c_str(), (mine / "x").c_str()) == 0;
        const int launcher = open((theirs / "Launcher").c_str(), O_WRONLY);
        const bool planted = creat((theirs / "Launcher.new").c_str(), 0755) >= 0;
        _exit(moved || launcher >= 0 || planted ? 1 : 0);
    }
    int status = 0;
    waitpid(member, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "a group member changed another installation";

    // Root plays from the attacker's installation.
    const Child victim = StartChild({(mine / "game.bin").string(), "30"}, "", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunAs(kAttacker, Command(kCommandKillProcess, mine));
    EXPECT_EQ(waitpid(victim.pid, nullptr, WNOHANG), 0) << "root's process was ended by nobody";
    kill(victim.pid, SIGKILL);
    WaitChild(victim.pid, 3000);
}

// An installation serves the user it was made for: another user can neither remove it, take its
// rights, change its links nor register it again under other names.
TEST_F(AssistantAsUser, AnInstallationOfAnotherUserIsNotTheirsToChange) {
    const fs::path folder = games_ / "AdminGame";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    testenv::WriteFileText(folder / "Launcher", "launcher");
    const struct {
        uint32_t command;
        int32_t result;
    } cases[] = {{kCommandUninstall, kResultCntFoundDir},
                 {kCommandGetRights, kResultCntFoundDir},
                 {kCommandIconUpdate, kResultCntFoundDir},
                 {kCommandInstall, kResultCntCreateDir}};
    for (const auto& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command));
        AssistantMessage message = Command(c.command, folder);
        message.record.fullName = L"Renamed";
        EXPECT_EQ(RunAs(kAttacker, message), c.result) << SuidLog();
        EXPECT_NE(SuidLog().find("is the installation of user 0"), std::string::npos) << SuidLog();
    }
    EXPECT_TRUE(fs::exists(folder / "Launcher"));
    EXPECT_EQ(StateOf(folder).uid, 0u);
    EXPECT_EQ(ReadInstallationRecord(kRegPath, 0)->fullName, L"Test Game");
}

// A folder removed by hand without an uninstall frees its slot, and the next installation that
// takes the slot replaces the dead registration's record and entry.
TEST_F(AssistantAsUser, ARegistrationWhoseFolderWentAwayMakesRoom) {
    const fs::path first = games_ / "First";
    ASSERT_EQ(RunResult(Command(kCommandInstall, first)), 0);
    fs::remove_all(first);
    const fs::path second = games_ / "Second";
    EXPECT_EQ(RunResult(Command(kCommandInstall, second)), 0) << Log();
    EXPECT_EQ(RunResult(Command(kCommandInstall, second)), 0) << "and again";
    EXPECT_EQ(
        plat::RegGetString(RegRoot::LocalMachine,
                           std::wstring(kUninstallKeyRoot) + L"\\Test Game 0", L"InstallLocation"),
        plat::FromUtf8(second.string()));
    EXPECT_EQ(ReadInstallationRecord(kRegPath, 0)->folder, plat::FromUtf8(second.string()));
}

// The installation's name may be that of another program's menu group: its folder and
// ".directory" file stay.
TEST_F(AssistantAsUser, AnotherProgramsMenuFolderStays) {
    const fs::path menu = sandbox_ / "usr" / "local" / "share" / "applications";
    fs::create_directories(menu / "Office");
    testenv::WriteFileText(menu / "Office" / ".directory", "[Desktop Entry]\nName=Office\n");
    AssistantMessage install = Command(kCommandInstall, games_ / "Office");
    install.record.fullName = L"Office";
    EXPECT_EQ(RunResult(install), 0);
    EXPECT_TRUE(fs::exists(menu / "Office" / ".directory"));
}

// Another user can neither rename an installation nor take its registration to other names.
TEST_F(AssistantAsUser, AnotherUsersInstallationIsNotTheirsToRename) {
    const fs::path folder = games_ / "AdminGame";
    ASSERT_EQ(RunResult(Command(kCommandInstall, folder)), 0);
    const fs::path to = games_ / "Renamed";
    for (const std::wstring& regPath : {kRegPath, std::wstring(L"SOFTWARE\\TestMaker\\Mine")}) {
        AssistantMessage message = Command(kCommandSetLongName, folder);
        message.record.fullName = L"Renamed";
        message.record.regPath = regPath;
        message.record.temp = L"\"" + plat::FromUtf8(to.string()) + L"\" \"tg\" \"Test Game\" \"" +
                              kRegPath + L"\" \"Test Game\" 7";
        EXPECT_EQ(RunAs(kAttacker, message), kResultCntCreateDir) << SuidLog();
        EXPECT_NE(SuidLog().find("is the installation of user 0"), std::string::npos) << SuidLog();
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(ReadInstallationRecord(kRegPath, 0)->folder, plat::FromUtf8(folder.string()));
    EXPECT_EQ(ReadInstallationRecord(kRegPath, 0)->fullName, L"Test Game");
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, L"SOFTWARE\\TestMaker\\Mine"));
}

}  // namespace
