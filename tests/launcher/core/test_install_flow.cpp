// New installations from a downloaded installer: the guest path without any elevation, the
// standard path through an assistant that a test program plays, started directly, and whole
// installs and removals with the real assistant the launcher carries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/assistant_record.h"
#include "common/desktop_entry.h"
#include "common/elevated_update.h"
#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "common/shortcuts.h"
#include "launcher/core/client/client_start.h"
#include "launcher/core/long_name_change.h"
#include "launcher/install/assistant_data.h"
#include "launcher/update/installed_lists.h"
#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/desktop_file_check.h"
#include "tests/support/other_user.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace {

namespace fs = std::filesystem;
using testenv::LauncherRun;

uint32_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? uint32_t(st.st_mode & 07777) : 0;
}

// The Icon= of every link below the folders: each must name a PNG file that exists. The problems
// found, one a line; empty when every link shows its image.
std::string LinkIconProblems(const std::vector<fs::path>& roots) {
    std::string problems;
    for (const fs::path& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() != ".desktop")
                continue;
            const std::optional<std::string> icon =
                ReadDesktopEntryValue(testenv::ReadFileText(it->path()), "Icon");
            const std::vector<unsigned char> image =
                icon ? testenv::ReadFileBytes(*icon) : std::vector<unsigned char>{};
            if (image.size() < 8 || image[1] != 'P' || image[2] != 'N' || image[3] != 'G')
                problems += it->path().string() + ": Icon=" + icon.value_or("(none)") + "\n";
        }
    }
    return problems;
}

std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        if (end == std::string::npos)
            end = log.size();
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The log lines after the first that ends with `text` (the log prefixes each line with its time).
std::vector<std::string> LinesFrom(const std::vector<std::string>& lines, const std::string& text,
                                   size_t count) {
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.ends_with(text); });
    std::vector<std::string> out;
    for (; at != lines.end() && out.size() < count; ++at)
        out.push_back(*at);
    return out;
}

class InstallFlow : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(dir_ / "installer");
        installer_ = dir_ / "installer" / "setup";
        fs::copy_file(testenv::BuiltProgram("Launcher"), installer_);
        const auto filled = testenv::RunBuiltTool(
            "resource-tool", {"fill", installer_.string(), "SERVER_URL", server_->Url("/")});
        ASSERT_EQ(filled.exitCode, 0) << filled.output;
        if (fakeAssistant_) {
            // The assistant in the installer is the test program that plays it.
            const auto replaced = testenv::RunBuiltTool(
                "resource-tool", {"replace", installer_.string(), "CORVANE", "132",
                                  testenv::BuiltProgram("fake_assistant").string()});
            ASSERT_EQ(replaced.exitCode, 0) << replaced.output;
        }
        testenv::WriteFileText(dir_ / "www" / "client" / "license",
                               "<LICENSE>Play fair.</LICENSE>");
        target_ = dir_ / "target" / "Demo Quest";
    }

    LauncherRun RunInstaller(const std::vector<std::string>& extra, const std::string& play = "") {
        testenv::ScopedEnvironment direct("LAUNCHER_ASSISTANT_DIRECT_START", "1");
        testenv::ScopedEnvironment playing("FAKE_ASSISTANT_PLAY", play);
        testenv::ScopedEnvironment dumping("FAKE_ASSISTANT_DUMP", dump_.string());
        fs::remove(dump_);
        std::vector<std::string> argv{"/bin/sh",
                                      "-c",
                                      "exec \"$0\" \"$@\" >\"" + (dir_ / "out.txt").string() +
                                          "\" 2>\"" + (dir_ / "err.txt").string() + "\"",
                                      installer_.string(),
                                      "--headless",
                                      "--install-folder",
                                      target_.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto process = plat::SpawnProcess(argv, dir_ / "installer");
        LauncherRun run;
        if (!process || !process->Wait(60000)) {
            ADD_FAILURE() << "the installer did not run or did not end";
            if (process)
                process->Kill();
            return run;
        }
        run.exitCode = process->ExitCode().value_or(-1);
        run.out = testenv::ReadFileText(dir_ / "out.txt");
        run.err = testenv::ReadFileText(dir_ / "err.txt");
        for (const auto& entry : fs::directory_iterator(dir_ / "installer"))
            if (entry.path().extension() == ".log")
                run.log += testenv::ReadFileText(entry.path());
        for (const auto& entry : fs::directory_iterator(dir_ / "installer"))
            if (entry.path().extension() == ".log")
                fs::remove(entry.path());
        return run;
    }

    // Extracted assistants still in the sandbox's temporary folder.
    size_t AssistantsLeft() const {
        size_t left = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(sandbox_ / "tmp", ignored))
            left += entry.path().filename().string().starts_with("launcher-assistant-");
        return left;
    }

    bool fakeAssistant_ = true;
    fs::path installer_;
    fs::path target_;
    fs::path dump_ = dir_ / "assistant.dump";
};

// A license answer without license text (a login page of a public network, an empty element) is a
// failed license request: tried again, then the run fails with the reason instead of hanging. The
// request carries the player's language.
TEST_F(InstallFlow, ALicenseAnswerWithoutLicenseTextFailsTheRequest) {
    for (const char* answer :
         {"<html><body>Sign in to the hotel network</body></html>", "<LICENSE></LICENSE>"}) {
        SCOPED_TRACE(answer);
        testenv::WriteFileText(dir_ / "www" / "client" / "license", answer);
        const LauncherRun run = RunInstaller({"--guest"});
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_NE(run.err.find("license answer holds no license text"), std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(target_ / "readme.txt"));
        fs::remove_all(target_);
    }
    testenv::WriteFileText(dir_ / "www" / "client" / "license", "<LICENSE>Play fair.</LICENSE>");
    const LauncherRun run = RunInstaller({"--guest"});
    EXPECT_EQ(run.exitCode, 0) << run.err << run.log;
    EXPECT_TRUE(
        std::regex_search(server_->RequestLog(), std::regex("/client/license\\?LANG=[a-z]")))
        << server_->RequestLog();
}

TEST_F(InstallFlow, GuestInstallNeedsNoAssistant) {
    const LauncherRun run = RunInstaller({"--guest"}, "exit 1");
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(testenv::GameFiles(target_), testenv::GameFiles(source_));
    EXPECT_TRUE(fs::exists(target_ / "guest.dat"));
    EXPECT_EQ(testenv::ReadFileBytes(target_ / "Launcher.exe"), testenv::ReadFileBytes(installer_));
    EXPECT_EQ(ModeOf(target_ / "Launcher.exe"), 0755u);
    EXPECT_TRUE(testenv::Logged(run, "Start - guest install")) << run.log;
    EXPECT_EQ(run.log.find("Run Corvane"), std::string::npos) << run.log;
    EXPECT_FALSE(fs::exists(dump_));

    // The copy is an installation now: it repairs itself, still without an assistant (a windowed
    // run, which then goes on to start the game this sample has no program for).
    testenv::WriteFileText(target_ / "readme.txt", "damaged");
    auto update = plat::SpawnProcess({(target_ / "Launcher.exe").string()}, target_);
    ASSERT_TRUE(update && update->Wait(60000));
    EXPECT_EQ(testenv::GameFiles(target_), testenv::GameFiles(source_));
}

// The links of the applications installed with the client follow the installed set: written
// with the installation, listed in "applist.dat", and removed by the update that drops the
// application.
TEST_F(InstallFlow, ApplicationLinksFollowTheInstalledApplications) {
    const auto publish = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--client-version", "1.0.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(source_.string());
        args.push_back((dir_ / "www" / "demoquest").string());
        const auto published = testenv::RunBuiltTool("publisher", args);
        ASSERT_EQ(published.exitCode, 0) << published.output;
    };
    const fs::path editor = target_ / "tools" / "editor";
    // Every link below the sandbox's home that starts the editor.
    const auto editorLinks = [&] {
        std::vector<fs::path> links;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(sandbox_ / "home", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".desktop" &&
                ReadShortcutTarget(it->path()) == editor.wstring())
                links.push_back(it->path());
        return links;
    };

    fs::create_directories(source_ / "tools");
    testenv::WriteFileText(source_ / "tools" / "editor", "#!/bin/sh\n");
    publish({"--type", "tools=int", "--info", "tools:en:Editor:tools\\editor"});
    const LauncherRun run = RunInstaller({"--guest"});
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << run.log;
    const std::vector<AppListRecord> listed = LoadAppList(target_.string());
    ASSERT_EQ(listed.size(), 1u) << run.log;
    EXPECT_EQ(listed[0].name, L"Editor");
    EXPECT_EQ(listed[0].path, L"tools\\editor");
    EXPECT_FALSE(editorLinks().empty()) << run.log;

    fs::remove_all(source_ / "tools");
    publish({});
    auto update = plat::SpawnProcess({(target_ / "Launcher.exe").string()}, target_);
    ASSERT_TRUE(update && update->Wait(60000));
    std::string log;
    for (const auto& entry : fs::directory_iterator(target_))
        if (entry.path().extension() == ".log")
            log += testenv::ReadFileText(entry.path());
    EXPECT_FALSE(fs::exists(target_ / "applist.dat")) << log;
    EXPECT_TRUE(editorLinks().empty()) << log;
}

// A guest installation takes only an empty folder or one of its own: the user's files in any other
// would go with its clean-up or its removal. Installed again over its own, the first check cleans
// the folder as the installed launcher's, not the installer's.
TEST_F(InstallFlow, GuestInstallTakesOnlyAnEmptyFolderOrAGuestInstallationOfOurs) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;  // relative path -> content
        bool installs;
    } cases[] = {
        {"the user's documents",
         {{"letter.odt", "Dear Sir"}, {"Other Game/saves/slot1.sav", "level 9"}},
         false},
        {"an earlier guest installation",
         {{"Launcher.exe", "older launcher"}, {"guest.dat", ""}, {"stale.tmp", "left over"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target_);
        fs::create_directories(target_);
        for (const auto& [name, content] : c.files) {
            fs::create_directories((target_ / name).parent_path());
            testenv::WriteFileText(target_ / name, content);
        }
        const LauncherRun run = RunInstaller({"--guest"}, "exit 1");
        if (c.installs) {
            ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << run.log;
            EXPECT_EQ(testenv::GameFiles(target_), testenv::GameFiles(source_)) << run.log;
            EXPECT_EQ(testenv::ReadFileBytes(target_ / "Launcher.exe"),
                      testenv::ReadFileBytes(installer_));
            EXPECT_TRUE(fs::exists(target_ / "guest.dat"));
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_NE(run.err.find("holds no guest installation of ours"), std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        for (const auto& [name, content] : c.files)
            EXPECT_EQ(testenv::ReadFileText(target_ / name), content) << name;
        EXPECT_FALSE(fs::exists(target_ / "Launcher.exe"));
        EXPECT_FALSE(fs::exists(target_ / "guest.dat"));
    }
}

TEST_F(InstallFlow, AUserWithoutRightsInstallsAndRemovesAGuestInstallationWithoutElevation) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to act as another user";
    const unsigned user = testenv::kNobodyUid;
    const fs::path home = dir_ / "user";
    for (const fs::path& folder : {home, home / "installer", home / "bin"}) {
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    }
    fs::permissions(dir_.path(), fs::perms(0711));
    const fs::path setup = home / "installer" / "setup";
    fs::copy_file(installer_, setup);
    ASSERT_EQ(chown(setup.c_str(), user, user), 0);
    // Any attempt to elevate would leave its mark.
    testenv::WriteFileText(home / "bin" / "pkexec",
                           "#!/bin/sh\ntouch \"" + (home / "elevated").string() + "\"\nexit 127\n");
    fs::permissions(home / "bin" / "pkexec", fs::perms(0755));
    testenv::OtherUserProcess installer(
        [&] {
            setenv("LAUNCHER_SANDBOX_ROOT", (home / "sandbox").c_str(), 1);
            setenv("PATH", ((home / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
            unsetenv("LAUNCHER_ASSISTANT_DIRECT_START");
            auto run =
                plat::SpawnProcess({setup.string(), "--headless", "--guest"}, home / "installer");
            if (!run || !run->Wait(60000))
                return -1;
            return run->ExitCode().value_or(-1);
        },
        user);
    std::string log;
    const int result = installer.Result(90000);
    for (const auto& entry : fs::directory_iterator(home / "installer"))
        if (entry.path().extension() == ".log")
            log += testenv::ReadFileText(entry.path());
    ASSERT_EQ(result, 0) << log;
    const fs::path installed = home / "sandbox" / "home" / ".local" / "share" / "Demo Quest";
    EXPECT_EQ(testenv::GameFiles(installed), testenv::GameFiles(source_)) << log;
    EXPECT_TRUE(fs::exists(installed / "guest.dat"));
    struct stat st {};
    ASSERT_EQ(lstat((installed / "Launcher.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);

    // The user's own links: the launcher's and the group's uninstall link, which removes it all
    // again, still without elevation.
    const fs::path desktopLink =
        home / "sandbox" / "home" / "Desktop" / "Demo Quest Portable.desktop";
    const fs::path menu = home / "sandbox" / "home" / ".local" / "share" / "applications";
    const std::wstring launcher = (installed / "Launcher.exe").wstring();
    const std::string identity = LinkIdentity(launcher);
    const fs::path menuLink = menu / (identity + "-Demo Quest Portable.desktop");
    const fs::path uninstallLink = menu / (identity + "-Uninstall Demo Quest Portable.desktop");
    EXPECT_EQ(ReadShortcutTarget(desktopLink), launcher) << log;
    EXPECT_EQ(ReadShortcutTarget(menuLink), launcher);
    EXPECT_EQ(ReadShortcutTarget(uninstallLink), launcher);
    EXPECT_FALSE(fs::exists(menu / "Demo Quest")) << "a program group doubles the menu entries";
    EXPECT_EQ(LinkIconProblems({home / "sandbox"}), "");
    const fs::path userData = home / "sandbox" / "home" / ".config" / "Demo Quest" / "keep.ini";
    testenv::OtherUserProcess remover(
        [&] {
            setenv("LAUNCHER_SANDBOX_ROOT", (home / "sandbox").c_str(), 1);
            setenv("PATH", ((home / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
            unsetenv("LAUNCHER_ASSISTANT_DIRECT_START");
            testenv::WriteFileText(userData, "mine");
            auto run = plat::SpawnProcess({(installed / "Launcher.exe").string(), "--headless",
                                           "/uninstall", desktopLink.string()},
                                          installed);
            if (!run || !run->Wait(60000))
                return -1;
            // The temporary copy goes on alone; the installation is gone once it is done.
            for (int look = 0; look < 1200 && fs::exists(fs::symlink_status(installed)); ++look)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return run->ExitCode().value_or(-1);
        },
        user);
    const int removed = remover.Result(90000);
    std::string removalLog;
    for (const fs::path& folder : {installed, home / "sandbox" / "tmp"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".log")
                removalLog += testenv::ReadFileText(entry.path());
    }
    EXPECT_EQ(removed, 0) << removalLog;
    EXPECT_FALSE(fs::exists(fs::symlink_status(installed))) << removalLog;
    for (const fs::path& gone : {desktopLink, menuLink, uninstallLink})
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
    EXPECT_EQ(testenv::ReadFileText(userData), "mine");
    EXPECT_FALSE(fs::exists(home / "elevated"));
}

TEST_F(InstallFlow, StandardInstallHandsTheRecordToTheAssistant) {
    const LauncherRun run = RunInstaller({}, "result 0");
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(testenv::GameFiles(target_), testenv::GameFiles(source_));
    EXPECT_FALSE(fs::exists(target_ / "guest.dat"));
    // Root's assistant writes the launcher of a standard installation; this one does nothing.
    EXPECT_FALSE(fs::exists(target_ / "Launcher.exe"));
    EXPECT_EQ(AssistantsLeft(), 0u) << "the extracted assistant was left behind";

    // Byte for byte what the assistant read after the secret: code, record, one entry.
    AssistantMessage expected;
    expected.command = 1;
    AssistantRecord& r = expected.record;
    r.command = 1;
    r.installFolder = target_.wstring();
    r.userName = plat::FromUtf8(plat::OwnUserName());
    r.shortName = L"DemoQuest";
    r.fullName = L"Demo Quest";
    r.iconName = L"Demo Quest";
    r.regPath = L"Software\\DemoGames\\DemoQuest";
    r.helpLink = L"http://127.0.0.1:8080/help";
    r.urlInfoAbout = L"http://127.0.0.1:8080/";
    r.urlUpdateInfo = L"http://127.0.0.1:8080/news";
    r.desktopFolder = (sandbox_ / "home" / "Desktop").wstring();
    r.launcherName = L"Launcher.exe";
    r.iconPrograms = true;
    r.iconStartMenu = true;
    expected.icons.push_back({L"Demo Quest", L"Launcher.exe", true});
    const std::string bytes = testenv::ReadFileText(dump_);
    ASSERT_TRUE(bytes.ends_with("|secret ok")) << "the secret did not arrive first";
    AssistantMessage received;
    ASSERT_TRUE(DecodeAssistantMessage(
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size() - std::string("|secret ok").size()),
                    received)
                    .Ok());
    r.temp = received.record.temp;  // the client's program name is the configuration's
    EXPECT_EQ(received.command, expected.command);
    EXPECT_EQ(received.icons, expected.icons);
    for (const auto& [name, field] : {std::pair{"folder", &AssistantRecord::installFolder},
                                      {"user", &AssistantRecord::userName},
                                      {"desktop", &AssistantRecord::desktopFolder},
                                      {"help", &AssistantRecord::helpLink}})
        EXPECT_EQ(plat::ToUtf8(received.record.*field), plat::ToUtf8(expected.record.*field))
            << name;
    EXPECT_EQ(received, expected);
    EXPECT_EQ(received.record.temp.rfind(target_.wstring() + L"/", 0), 0u);

    const std::vector<std::string> logged =
        LinesFrom(LogLines(run.log), "--- SendDataToAssistant ---", 24);
    // The lines themselves are checked in the install pieces' tests; here, that the launcher
    // wrote exactly them for what it sent.
    std::vector<std::string> lines = AssistantRecordLogLines(received.record);
    for (const std::string& line : AssistantIconLogLines(received.icons.at(0)))
        lines.push_back(line);
    for (const std::string& line : AssistantDataLogEnd())
        lines.push_back(line);
    EXPECT_EQ(lines[1], "  chInstallFolder = " + target_.string());
    ASSERT_EQ(logged.size(), lines.size()) << run.log;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(logged[i].ends_with(lines[i])) << i << ": " << logged[i];
}

TEST_F(InstallFlow, AssistantFailuresEndTheInstallWithTheirText) {
    struct Case {
        const char* play;
        const char* reason;  // what the headless run prints
        const char* logged;  // "" for none
    } cases[] = {
        {"result 1", "Cant't prepare destination directory",
         "::eLauncherCmd_Install .. error: CntCreateDir"},
        {"result 6", "You have reached maximum number of Demo Quest game clients: 10.",
         "::eLauncherCmd_Install .. error: Unknown"},
        // A success for another command is no success of this one.
        {"other 0", "Cant't prepare destination directory", "::eLauncherCmd_InstallKB .. OK"},
        {"notadmin", "Can't start corvane because the User Account Control service", ""},
        {"initfail", "Installer error.",
         "::eLauncherCmd_Init .. error: CntOpenPipe, GetLastError() = 13"},
        // pkexec's answer when the user dismissed the question.
        {"exit 126", "Can't start corvane.", "Corvane ended without an answer, exit code 126"},
        // Only the started process may hold the pipe.
        {"wrongpeer", "Installer error.", "Corvane pipe: "},
    };
    for (const Case& c : cases) {
        const LauncherRun run = RunInstaller({}, c.play);
        EXPECT_EQ(run.exitCode, 1) << c.play << "\n" << run.log;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.play << "\n" << run.err;
        if (*c.logged) {
            EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.play << "\n" << run.log;
        }
        EXPECT_FALSE(fs::exists(target_ / "Launcher.exe")) << c.play;
        EXPECT_EQ(AssistantsLeft(), 0u) << c.play;
    }
}

TEST_F(InstallFlow, ClosingTheLauncherCancelsAConnectedAssistant) {
    // The fake reads the command and then waits; its lack of rights, reported meanwhile by a
    // second message, closes the launcher, which must ask it to stop.
    const LauncherRun run = RunInstaller({}, "cancel");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(testenv::Logged(run, "Sending cancel to corvane")) << run.log;
    EXPECT_TRUE(testenv::ReadFileText(dump_).ends_with("|secret ok|cancel"));
    EXPECT_EQ(AssistantsLeft(), 0u);
}

// Whole installs and removals with the assistant the launcher carries, started without pkexec.
// The first name of the tree (the folder included) that is not root's or that the group or others
// may write; "" when there is none.
std::string WritableByOthersThanRoot(const fs::path& folder) {
    std::vector<fs::path> names{folder};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path());
    for (const fs::path& name : names) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || st.st_uid != 0 ||
            (!S_ISLNK(st.st_mode) && (st.st_mode & 07022) != 0))
            return name.string();
    }
    return "";
}

class RealAssistantInstall : public InstallFlow {
protected:
    RealAssistantInstall() { fakeAssistant_ = false; }

    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the assistant acts only as root";
        InstallFlow::SetUp();
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, sandbox_ / "registry" / "machine");
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, sandbox_ / "registry" / "user");
    }
    void TearDown() override {
        plat::SetRegistryLocation(plat::RegRoot::LocalMachine, {});
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
        InstallFlow::TearDown();
    }

    static std::wstring W(const fs::path& path) { return plat::FromUtf8(path.string()); }
    std::optional<std::wstring> Slot(int slot) const {
        return plat::RegGetString(
            plat::RegRoot::LocalMachine, kRegPath + L"\\Install",
            slot == 0 ? std::wstring(L"Directory") : L"Directory" + std::to_wstring(slot));
    }
    std::wstring EntryKey(int slot) const { return kUninstallRoot + std::to_wstring(slot); }

    // Where the all-users menu link to the target stands (relative to the sandbox).
    static std::string MenuLink(const std::wstring& target, const std::string& name) {
        return "usr/local/share/applications/" + LinkIdentity(target) + "-" + name + ".desktop";
    }

    // Every link and menu folder file below the desktop and the menus (relative to the sandbox).
    std::set<std::string> Links() const {
        std::set<std::string> found;
        for (const fs::path& root : {sandbox_ / "home" / "Desktop",
                                     sandbox_ / "home" / ".local" / "share" / "applications",
                                     sandbox_ / "usr" / "local" / "share" / "applications"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".desktop" || it->path().extension() == ".directory")
                    found.insert(fs::relative(it->path(), sandbox_).string());
        }
        return found;
    }

    // The installed launcher removes its installation through a temporary copy, which ends on its
    // own: true once the copy and the extracted assistant are gone too.
    bool Uninstall(const fs::path& folder, const fs::path& desktopLink, std::string& logs) {
        testenv::ScopedEnvironment direct("LAUNCHER_ASSISTANT_DIRECT_START", "1");
        auto installed = plat::SpawnProcess(
            {(folder / "Launcher.exe").string(), "--headless", "/uninstall", desktopLink.string()},
            folder);
        if (!installed || !installed->Wait(60000)) {
            if (installed)
                installed->Kill();
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < end) {
            done = AssistantsLeft() == 0 && !fs::exists(fs::symlink_status(folder));
            for (const auto& entry : fs::directory_iterator(sandbox_ / "tmp"))
                done = done && !entry.path().filename().string().starts_with("UNS");
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const auto& entry : fs::recursive_directory_iterator(sandbox_ / "tmp")) {
            if (entry.path().extension() == ".log")
                logs += testenv::ReadFileText(entry.path());
            else
                logs += "left in the temporary folder: " + entry.path().string() + "\n";
        }
        if (fs::exists(fs::symlink_status(folder)))
            logs += "the installation is still there\n";
        return done;
    }

    static bool LogHas(const std::string& log, const std::string& lineEnd) {
        return log.find(lineEnd + "\r\n") != std::string::npos;
    }

    const std::wstring kRegPath = L"Software\\DemoGames\\DemoQuest";
    const std::wstring kUninstallRoot =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo Quest ";
};

TEST_F(RealAssistantInstall, StandardInstallThenUninstallLeavesOnlyUserData) {
    const LauncherRun run = RunInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(testenv::GameFiles(target_), testenv::GameFiles(source_)) << run.log;
    EXPECT_FALSE(fs::exists(target_ / "guest.dat"));
    EXPECT_EQ(AssistantsLeft(), 0u) << "the extracted assistant was left behind";
    for (const char* line : {"--- SendDataToAssistant ---", "::eLauncherCmd_Install .. OK"})
        EXPECT_TRUE(LogHas(run.log, line)) << line << "\n" << run.log;
    EXPECT_TRUE(LogHas(run.log, "  chInstallFolder = " + target_.string())) << run.log;

    // Root owns the installation and nobody else may change anything in it; its users have root
    // update it through the action root wrote for exactly this launcher.
    struct stat st {};
    ASSERT_EQ(lstat(target_.c_str(), &st), 0);
    const group* users = getgrnam("users");
    EXPECT_EQ(st.st_gid, users ? users->gr_gid : 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(WritableByOthersThanRoot(target_), "");
    const std::string launcherPath = (target_ / "Launcher.exe").string();
    const fs::path policy = sandbox_ / "usr" / "share" / "polkit-1" / "actions" /
                            (ElevatedUpdateActionId(launcherPath) + ".policy");
    EXPECT_EQ(testenv::ReadFileText(policy), ElevatedUpdatePolicyText(launcherPath));

    const fs::path desktopLink = sandbox_ / "home" / "Desktop" / "Demo Quest.desktop";
    const std::wstring launcher = W(target_ / "Launcher.exe");
    EXPECT_EQ(Slot(0), W(target_));
    for (int slot = 1; slot < 10; ++slot)
        EXPECT_EQ(Slot(slot).value_or(L""), L"") << slot;
    const std::vector<std::pair<std::wstring, std::wstring>> entry = {
        {L"DisplayName", L"Demo Quest"},
        {L"UninstallString", L"\"" + launcher + L"\" /uninstall \"" + W(desktopLink) + L"\""},
        {L"DisplayIcon", L"\"" + launcher + L"\",0"},
        {L"InstallLocation", W(target_)},
        {L"HelpLink", L"http://127.0.0.1:8080/help"},
        {L"URLInfoAbout", L"http://127.0.0.1:8080/"},
        {L"URLUpdateInfo", L"http://127.0.0.1:8080/news"},
    };
    for (const auto& [name, text] : entry)
        EXPECT_EQ(plat::ToUtf8(plat::RegGetString(plat::RegRoot::LocalMachine, EntryKey(0), name)
                                   .value_or(L"(none)")),
                  plat::ToUtf8(text));
    EXPECT_EQ(plat::RegListValues(plat::RegRoot::LocalMachine, EntryKey(0)).size(), entry.size());

    EXPECT_EQ(Links(), (std::set<std::string>{"home/Desktop/Demo Quest.desktop",
                                              MenuLink(launcher, "Demo Quest")}));
    EXPECT_EQ(ReadShortcutTarget(desktopLink), launcher);
    EXPECT_EQ(LinkIconProblems({sandbox_}), "");
    // The menu offers the uninstall of the programs list, and the settings command shows it.
    const std::string menuText = testenv::ReadFileText(sandbox_ / MenuLink(launcher, "Demo Quest"));
    EXPECT_NE(
        menuText.find(
            "\n[Desktop Action uninstall]\nName=Uninstall\nExec=" +
            ComposeExecValue(plat::ToUtf8(launcher), {"/uninstall", desktopLink.string()}) + "\n"),
        std::string::npos)
        << menuText;
    if (testenv::HaveDesktopFileValidator()) {
        for (const fs::path& link : testenv::DesktopFilesBelow(sandbox_))
            EXPECT_EQ(testenv::DesktopFileProblems(link), "") << link;
    }
    const testenv::ToolRun settings = testenv::RunShellCommand(
        "timeout 60 " + testenv::ShellQuote(plat::ToUtf8(launcher)) + " --settings");
    EXPECT_EQ(settings.exitCode, 0) << settings.output;
    EXPECT_NE(settings.output.find("\nUninstallString=" + plat::ToUtf8(entry[1].second) + "\n"),
              std::string::npos)
        << settings.output;

    // What the player keeps outside the folder stays.
    const fs::path userData = sandbox_ / "home" / ".config" / "Demo Quest" / "settings.ini";
    testenv::WriteFileText(userData, "mine");
    std::string logs;
    ASSERT_TRUE(Uninstall(target_, desktopLink, logs)) << logs;
    for (const char* line :
         {"::eLauncherCmd_Uninstall .. OK", "Uninstall result: Uninstall completed."})
        EXPECT_TRUE(LogHas(logs, line)) << line << "\n" << logs;
    // The uninstall elevated the copy root kept at install, not one the user could swap.
    const fs::path kept = sandbox_ / "usr" / "local" / "libexec" / "game-launcher";
    EXPECT_NE(logs.find("Corvane installed: " + kept.string() + "/Corvane-"), std::string::npos)
        << logs;
    EXPECT_EQ(logs.find("Unpacking Corvane to temp"), std::string::npos) << logs;
    EXPECT_FALSE(fs::exists(fs::symlink_status(target_)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(policy))) << "users may still run it as root";
    EXPECT_EQ(Slot(0).value_or(L""), L"");
    EXPECT_FALSE(plat::RegKeyExists(plat::RegRoot::LocalMachine, EntryKey(0)));
    EXPECT_EQ(Links(), std::set<std::string>{}) << logs;
    EXPECT_EQ(testenv::ReadFileText(userData), "mine");
}

// A user of the installation (here one that did not install it) has root update it: the launcher
// runs pkexec on exactly the installation's launcher, whose action needs no password, and goes on
// once root is done. pkexec is a stand-in that starts the program with root's effective id (through
// a set-user-id copy of env), as the real one would start it as root.
class ElevatedUpdate : public RealAssistantInstall {
protected:
    void SetUp() override {
        RealAssistantInstall::SetUp();
        if (IsSkipped())
            return;
        if (!testenv::OtherUserProcess::Possible())
            GTEST_SKIP() << "needs root to act as another user";
        ASSERT_EQ(RunInstaller({}).exitCode, 0);
        home_ = dir_ / "user";
        const fs::path rootTools = dir_ / "root-tools";
        fs::create_directories(home_ / "bin");
        fs::create_directories(rootTools);
        fs::create_directories(home_ / "sandbox" / "registry");
        elevate_ = rootTools / "env";
        fs::copy_file("/usr/bin/env", elevate_);
        ASSERT_EQ(chmod(elevate_.c_str(), 04755), 0);
        struct statvfs mount {};
        if (statvfs(rootTools.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0)
            GTEST_SKIP() << "the temporary folder does not honour set-user-id programs";
        // The user's sandbox sees the machine registry and the folders root wrote.
        fs::copy(sandbox_ / "registry" / "machine", home_ / "sandbox" / "registry" / "machine",
                 fs::copy_options::recursive);
        for (const fs::path& folder :
             {home_, home_ / "bin", home_ / "sandbox", home_ / "sandbox" / "registry"})
            EXPECT_EQ(chown(folder.c_str(), testenv::kNobodyUid, testenv::kNobodyUid), 0);
        fs::permissions(dir_.path(), fs::perms(0711));
        testenv::WriteFileText(home_ / "bin" / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" +
                                                             (home_ / "asked").string() +
                                                             "\"\nexec \"" + elevate_.string() +
                                                             "\" \"$@\"\n");
        fs::permissions(home_ / "bin" / "pkexec", fs::perms(0755));
    }

    // The program started by nobody with "--headless"; its exit code (-1 when it did not end).
    int RunAsUser(std::vector<std::string> argv) {
        argv.push_back("--headless");
        testenv::OtherUserProcess run(
            [&] {
                setenv("LAUNCHER_SANDBOX_ROOT", (home_ / "sandbox").c_str(), 1);
                setenv("PATH", ((home_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
                unsetenv("LAUNCHER_ASSISTANT_DIRECT_START");
                if (umask_ >= 0)
                    umask(mode_t(umask_));
                auto started = plat::SpawnProcess(argv, home_);
                if (!started || !started->Wait(90000))
                    return -1;
                return started->ExitCode().value_or(-1);
            },
            testenv::kNobodyUid);
        return run.Result(120000);
    }

    static std::string LogsIn(const fs::path& folder) {
        std::string log;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".log")
                log += testenv::ReadFileText(entry.path());
        return log;
    }

    fs::path home_, elevate_;
    // The user's file creation mask for the run; -1 keeps the test's.
    int umask_ = -1;
};

TEST_F(ElevatedUpdate, UsersHaveRootUpdateItWithoutAPasswordAndCannotChangeIt) {
    const fs::path launcher = target_ / "Launcher.exe";
    testenv::WriteFileText(target_ / "readme.txt", "damaged");
    // The administrator gives the installation another group after it was installed.
    const group* games = getgrnam("games");
    const bool regrouped = games != nullptr;
    const group* users = regrouped ? nullptr : getgrnam("users");
    const uint32_t installGroup = regrouped ? games->gr_gid : users ? users->gr_gid : 0u;
    if (regrouped) {
        const testenv::ToolRun set = testenv::RunShellCommand(
            "LAUNCHER_SANDBOX_ROOT=" + testenv::ShellQuote((home_ / "sandbox").string()) +
            " timeout 60 " + testenv::ShellQuote(launcher.string()) + " --set InstallGroup=games");
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }

    // The run then starts the game, which this sample has no program for: its end does not count.
    RunAsUser({launcher.string()});
    const std::string log = LogsIn(target_);
    EXPECT_EQ(testenv::ReadFileText(home_ / "asked"), launcher.string() + "\n") << log;
    EXPECT_TRUE(LogHas(log, "Elevated update of this installation")) << log;
    EXPECT_TRUE(LogHas(log, "Elevated update finished .. OK")) << log;
    // The player's own run cannot write into root's installation: its log is in the player's data
    // folder.
    std::string own;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / "sandbox"))
        if (entry.path().extension() == ".log" &&
            entry.path().string().find("/game-launcher/logs/") != std::string::npos)
            own += testenv::ReadFileText(entry.path());
    EXPECT_TRUE(LogHas(own, "Update by root .. OK")) << own;
    EXPECT_EQ(testenv::ReadFileText(target_ / "readme.txt"),
              testenv::ReadFileText(source_ / "readme.txt"));
    EXPECT_EQ(WritableByOthersThanRoot(target_), "") << "after the update";
    // The repaired file belongs to the install group, as the installed ones do.
    struct stat repaired {};
    ASSERT_EQ(lstat((target_ / "readme.txt").c_str(), &repaired), 0);
    EXPECT_EQ(repaired.st_gid, installGroup);
    for (const fs::path& name : {target_ / "readme.txt", launcher}) {
        testenv::OtherUserProcess change(
            [&] {
                const bool moved = rename(name.c_str(), (name.string() + ".x").c_str()) == 0;
                return moved || open(name.c_str(), O_WRONLY) >= 0 ? 1 : 0;
            },
            testenv::kNobodyUid);
        EXPECT_EQ(change.Result(10000), 0) << name << " changed by a member of the users";
    }
}

// A new launcher for a standard installation: the user may not write root's launcher, so root's run
// writes it over the old one itself (root's, with its mode) and ends; the player's launcher, still
// the old program, says to start it again, and that start has root update the game.
TEST_F(ElevatedUpdate, RootsRunReplacesTheLauncherAndTheNextStartUpdatesTheGame) {
    const fs::path launcher = target_ / "Launcher.exe";
    const fs::path newLauncher = dir_ / "NewLauncher.exe";
    fs::copy_file(launcher, newLauncher);
    testenv::WriteFileText(dir_ / "mark", "the new build");
    const auto marked = testenv::RunBuiltTool(
        "resource-tool",
        {"replace", newLauncher.string(), "TESTMARK", "1", (dir_ / "mark").string()});
    ASSERT_EQ(marked.exitCode, 0) << marked.output;
    const auto published = testenv::RunBuiltTool(
        "publisher",
        {"--client-version", "1.0.1", "--launcher", newLauncher.string(), "--launcher-version",
         BUILT_LAUNCHER_VERSION, source_.string(), (dir_ / "www" / "demoquest").string()});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    fs::copy_file(newLauncher, dir_ / "www" / "demoquest" / "Launcher.exe");
    testenv::WriteFileText(target_ / "readme.txt", "damaged");
    const uint32_t mode = ModeOf(launcher);

    EXPECT_EQ(RunAsUser({launcher.string()}), 1);
    const std::string log = LogsIn(target_);
    EXPECT_TRUE(LogHas(log, "Elevated update finished .. OK, the launcher was replaced")) << log;
    EXPECT_EQ(testenv::ReadFileText(launcher), testenv::ReadFileText(newLauncher));
    EXPECT_EQ(ModeOf(launcher), mode);
    EXPECT_EQ(WritableByOthersThanRoot(target_), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target_ / "Launcher.tmp.exe")));
    std::string own;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / "sandbox"))
        if (entry.path().extension() == ".log")
            own += testenv::ReadFileText(entry.path());
    EXPECT_TRUE(LogHas(own, "Update by root .. OK, the launcher was replaced")) << own;
    EXPECT_EQ(testenv::ReadFileText(target_ / "readme.txt"), "damaged");

    RunAsUser({launcher.string()});
    EXPECT_EQ(testenv::ReadFileText(target_ / "readme.txt"),
              testenv::ReadFileText(source_ / "readme.txt"))
        << LogsIn(target_);
    EXPECT_EQ(testenv::ReadFileText(launcher), testenv::ReadFileText(newLauncher));
}

// The user who starts root's run chooses its file creation mask. A run that could not finish its
// download keeps its part files for the next one, which takes a part file of the right size and
// CRC-32 for the package: nobody else may be able to put one there.
TEST_F(ElevatedUpdate, RootsRunKeepsItsFilesClosedWhateverTheUsersMask) {
    testenv::WriteFileText(target_ / "readme.txt", "damaged");
    for (const auto& entry : fs::directory_iterator(dir_ / "www" / "demoquest"))
        if (entry.path().filename().string().starts_with("top-"))
            fs::remove(entry.path());
    umask_ = 0;
    EXPECT_EQ(RunAsUser({(target_ / "Launcher.exe").string()}), 1);
    const std::string log = LogsIn(target_);
    ASSERT_TRUE(LogHas(log, "Elevated update of this installation")) << log;
    ASSERT_TRUE(fs::is_directory(target_ / "tmp")) << log;
    EXPECT_EQ(WritableByOthersThanRoot(target_), "");
    testenv::OtherUserProcess plant(
        [&] {
            const int fd =
                open((target_ / "tmp" / "4A015CDA.129").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 ? 1 : 0;
        },
        testenv::kNobodyUid);
    EXPECT_EQ(plant.Result(10000), 0) << "a member of the users planted a part file";
}

// Root updates only an installation root itself recorded and alone can change: otherwise the
// elevated run ends with a failure before it reads anything from a server.
TEST_F(ElevatedUpdate, RootRefusesAnInstallationOthersCouldChange) {
    const fs::path copy = dir_ / "copy";
    fs::create_directories(copy);
    fs::copy_file(target_ / "Launcher.exe", copy / "Launcher.exe");
    fs::permissions(copy, fs::perms(0755));
    const fs::path launcher = target_ / "Launcher.exe";
    struct Case {
        const char* name;
        fs::path program;
        std::function<void()> prepare;
        const char* reason;
    } cases[] = {
        {"not registered", copy / "Launcher.exe", [] {}, "does not belong to a standard"},
        {"folder open to the group", launcher, [&] { fs::permissions(target_, fs::perms(0775)); },
         "can be changed by others than root"},
        {"launcher open to the group", launcher,
         [&] {
             fs::permissions(target_, fs::perms(0755));
             fs::permissions(launcher, fs::perms(0775));
         },
         "can be changed by others than root"},
    };
    testenv::WriteFileText(target_ / "readme.txt", "damaged");
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(RunAsUser({elevate_.string(), c.program.string()}), 1) << c.name;
        const std::string log = LogsIn(c.program.parent_path());
        EXPECT_NE(log.find("Elevated update refused"), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(testenv::ReadFileText(target_ / "readme.txt"), "damaged") << c.name;
    }
}

// A launcher file marked set-user-id would run as root for anyone, with their environment: it is
// never taken for an elevation the administrator set up.
TEST_F(ElevatedUpdate, ASetUserIdLauncherDoesNotRunAsRoot) {
    const fs::path launcher = target_ / "Launcher.exe";
    ASSERT_EQ(chmod(launcher.c_str(), 04755), 0);
    testenv::WriteFileText(target_ / "readme.txt", "damaged");
    EXPECT_EQ(RunAsUser({launcher.string()}), 1);
    EXPECT_EQ(LogsIn(target_).find("Elevated update"), std::string::npos) << LogsIn(target_);
    EXPECT_EQ(testenv::ReadFileText(target_ / "readme.txt"), "damaged");
}

TEST_F(RealAssistantInstall, ASecondInstallTakesTheNextSlotAndANumberedLink) {
    const fs::path first = target_;
    ASSERT_EQ(RunInstaller({}).exitCode, 0);
    target_ = dir_ / "elsewhere" / "Demo Quest";
    const LauncherRun run = RunInstaller({});
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n" << run.log;
    EXPECT_EQ(testenv::GameFiles(target_), testenv::GameFiles(source_)) << run.log;

    EXPECT_EQ(Slot(0), W(first));
    EXPECT_EQ(Slot(1), W(target_));
    EXPECT_EQ(plat::RegGetString(plat::RegRoot::LocalMachine, EntryKey(1), L"DisplayName"),
              L"Demo Quest (2)");
    const fs::path desktopLink = sandbox_ / "home" / "Desktop" / "Demo Quest (2).desktop";
    EXPECT_EQ(plat::RegGetString(plat::RegRoot::LocalMachine, EntryKey(1), L"UninstallString"),
              L"\"" + W(target_ / "Launcher.exe") + L"\" /uninstall \"" + W(desktopLink) + L"\"");
    EXPECT_EQ(ReadShortcutTarget(desktopLink), W(target_ / "Launcher.exe"));
    EXPECT_EQ(
        ReadShortcutTarget(sandbox_ / MenuLink(W(target_ / "Launcher.exe"), "Demo Quest (2)")),
        W(target_ / "Launcher.exe"));

    // Removing the second leaves the first whole.
    std::string logs;
    ASSERT_TRUE(Uninstall(target_, desktopLink, logs)) << logs;
    EXPECT_EQ(Slot(0), W(first));
    EXPECT_EQ(Slot(1).value_or(L""), L"");
    EXPECT_EQ(testenv::GameFiles(first), testenv::GameFiles(source_));
    EXPECT_EQ(Links(), (std::set<std::string>{"home/Desktop/Demo Quest.desktop",
                                              MenuLink(W(first / "Launcher.exe"), "Demo Quest")}));
}

// The distributor's next launcher for a standard installation: the long name "Demo Quest Online"
// with the old names as a migration and, with a new registry path, "QuestOnline".
class RenamedStandardInstall : public RealAssistantInstall {
protected:
    static constexpr const wchar_t* kNewRegPath = L"Software\\DemoGames\\QuestOnline";

    void SetUp() override {
        RealAssistantInstall::SetUp();
        if (IsSkipped())
            return;
        AddSampleClient();
        if (withEditor_) {
            // An application of the game, with links of its own.
            fs::create_directories(source_ / "tools");
            testenv::WriteFileText(source_ / "tools" / "editor", "#!/bin/sh\n");
            const auto published = testenv::RunBuiltTool(
                "publisher", {"--client-version", "1.0.0", "--type", "tools=int", "--info",
                              "tools:en:Editor:tools\\editor", source_.string(),
                              (dir_ / "www" / "demoquest").string()});
            ASSERT_EQ(published.exitCode, 0) << published.output;
        } else {
            Publish("1.0.0");
        }
        ASSERT_EQ(RunInstaller({}).exitCode, 0);
        EndClientProcesses(target_ / "demo_client");
        ASSERT_EQ(ReadShortcutTarget(sandbox_ / "home" / "Desktop" / "Demo Quest.desktop"),
                  W(target_ / "Launcher.exe"));
        renamed_ = dir_ / "target" / "Demo Quest Online";
    }

    void ShipRenamingLauncher(bool newRegPath) {
        std::vector<std::pair<std::string, std::string>> changes = {
            {"<fullName>Demo Quest</fullName>",
             "<fullName>Demo Quest Online</fullName><migrations><migration>"
             "<shortName>DemoQuest</shortName><fullName>Demo Quest</fullName>"
             "<regPath>Software\\DemoGames\\DemoQuest</regPath><iconName>Demo Quest</iconName>"
             "</migration></migrations>"}};
        if (newRegPath)
            changes.push_back({"<regPath>Software\\DemoGames\\DemoQuest</regPath>",
                               "<regPath>Software\\DemoGames\\QuestOnline</regPath>"});
        const fs::path launcher = target_ / "Launcher.exe";
        ASSERT_EQ(testenv::MakeLauncherWithConfig(
                      launcher, dir_.path(), changes,
                      {{"fill", launcher.string(), "SERVER_URL", server_->Url("/")}}),
                  "");
    }

    // Every log of the old and new folder and the temporary folder, and the run's errors.
    std::string Logs() const {
        std::string all;
        for (const fs::path& folder : {target_, renamed_, sandbox_ / "tmp"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(folder, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".log")
                    all += testenv::ReadFileText(it->path());
        }
        return all + testenv::ReadFileText(dir_ / "moved-err.txt");
    }

    // Starts the launcher headless with the real assistant, expects it to end with 0 and the
    // game to run from the new folder, and waits for the new folder's launcher to end.
    void StartAndExpectTheGameFromTheNewFolder(const fs::path& launcher) {
        const fs::path out = dir_ / "moved-out.txt";
        {
            testenv::ScopedEnvironment direct("LAUNCHER_ASSISTANT_DIRECT_START", "1");
            auto process = plat::SpawnProcess({"/bin/sh", "-c",
                                               "exec \"$0\" \"$@\" >\"" + out.string() + "\" 2>\"" +
                                                   (dir_ / "moved-err.txt").string() + "\"",
                                               launcher.string(), "--headless"},
                                              dir_.path());
            ASSERT_TRUE(process && process->Wait(60000));
            EXPECT_EQ(process->ExitCode(), 0) << Logs();
        }
        const bool clientRan = [&] {
            for (int waited = 0; waited < 30000; waited += 100) {
                if (testenv::ReadFileText(out).find("sample client running:") != std::string::npos)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return false;
        }();
        EndClientProcesses(renamed_ / "demo_client");
        EXPECT_TRUE(clientRan) << testenv::ReadFileText(out) << Logs();
        // The launcher of the new folder ends once the game runs; its files are looked at after.
        const auto launcherRuns = [&] {
            for (const plat::ProcessInfo& process : plat::EnumerateProcesses())
                if (process.executable == renamed_ / "Launcher.exe")
                    return true;
            return false;
        };
        for (int waited = 0; waited < 30000 && launcherRuns(); waited += 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // The installation stands in the new folder, registered under `regPath` alone with its new
    // names, its uninstall entry and links leading there, and nothing left of the old names.
    void ExpectMovedAndRegisteredUnder(const std::wstring& regPath) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target_))) << Logs();
        EXPECT_EQ(testenv::GameFiles(renamed_), testenv::GameFiles(source_)) << Logs();
        EXPECT_EQ(WritableByOthersThanRoot(renamed_), "");
        if (regPath != kRegPath) {
            EXPECT_EQ(Slot(0).value_or(L""), L"") << "the old registration stays";
            EXPECT_FALSE(ReadInstallationRecord(kRegPath, 0).has_value());
        }
        EXPECT_EQ(
            plat::RegGetString(plat::RegRoot::LocalMachine, regPath + L"\\Install", L"Directory"),
            W(renamed_));
        const std::optional<InstallationRecord> record = ReadInstallationRecord(regPath, 0);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->folder, W(renamed_));

        const std::wstring newLauncher = W(renamed_ / "Launcher.exe");
        const fs::path desktopLink = sandbox_ / "home" / "Desktop" / "Demo Quest Online.desktop";
        const std::wstring entry =
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo Quest Online 0";
        EXPECT_FALSE(plat::RegKeyExists(plat::RegRoot::LocalMachine, EntryKey(0)));
        EXPECT_EQ(plat::RegGetString(plat::RegRoot::LocalMachine, entry, L"DisplayName"),
                  L"Demo Quest Online");
        EXPECT_EQ(plat::RegGetString(plat::RegRoot::LocalMachine, entry, L"InstallLocation"),
                  W(renamed_));
        EXPECT_EQ(plat::RegGetString(plat::RegRoot::LocalMachine, entry, L"UninstallString"),
                  L"\"" + newLauncher + L"\" /uninstall \"" + W(desktopLink) + L"\"");
        EXPECT_EQ(Links(), (std::set<std::string>{"home/Desktop/Demo Quest Online.desktop",
                                                  MenuLink(newLauncher, "Demo Quest Online")}))
            << Logs();
        EXPECT_EQ(ReadShortcutTarget(desktopLink), newLauncher);
        EXPECT_EQ(LinkIconProblems({sandbox_}), "");
        const fs::path policies = sandbox_ / "usr" / "share" / "polkit-1" / "actions";
        EXPECT_TRUE(
            fs::exists(policies / (ElevatedUpdateActionId(plat::ToUtf8(newLauncher)) + ".policy")));
        EXPECT_FALSE(fs::exists(
            policies / (ElevatedUpdateActionId((target_ / "Launcher.exe").string()) + ".policy")));
        EXPECT_FALSE(ReadRenameInProgress(regPath).has_value());
    }

    void FinishAMoveCutShort(bool newRegPath);

    // The links below the sandbox's home and the all-users menu that start `program`.
    std::vector<fs::path> LinksTo(const fs::path& program) const {
        std::vector<fs::path> links;
        for (const fs::path& root : {sandbox_ / "home", sandbox_ / "usr"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".desktop" &&
                    ReadShortcutTarget(it->path()) == W(program))
                    links.push_back(it->path());
        }
        return links;
    }

    bool withEditor_ = false;
    fs::path renamed_;
};

// A standard installation whose launcher now carries a new long name and registry path, with the
// old names as a migration: its start has root move the folder beside the old one and register it
// under the new names only, and the launcher of the new folder updates and starts the game.
TEST_F(RenamedStandardInstall, AMigrationMovesTheInstallationWithItsRegistration) {
    ShipRenamingLauncher(true);
    if (HasFatalFailure())
        return;
    StartAndExpectTheGameFromTheNewFolder(target_ / "Launcher.exe");
    ExpectMovedAndRegisteredUnder(kNewRegPath);
}

// The renaming copy (or root's part) was stopped right after root moved the folder: the record
// still names the old folder (same registry path), or only the new registry path's slot names the
// new one. The player starts the launcher in the new folder, which has root finish the
// registration from the request the copy had recorded, then makes the player's links.
void RenamedStandardInstall::FinishAMoveCutShort(bool newRegPath) {
    ShipRenamingLauncher(newRegPath);
    if (HasFatalFailure())
        return;
    const std::wstring regPath = newRegPath ? kNewRegPath : kRegPath;
    ASSERT_TRUE(RecordRenameInProgress(regPath, {W(target_), W(renamed_), L"DemoQuest",
                                                 L"Demo Quest", kRegPath, L"Demo Quest", 0}));
    if (newRegPath) {
        // Claimed before the move, as root does.
        ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::LocalMachine, regPath + L"\\Install"));
        InstallDirList list;
        ASSERT_TRUE(list.Open(plat::RegRoot::LocalMachine, regPath));
        ASSERT_EQ(list.Claim(W(renamed_)), 0);
        std::optional<InstallationRecord> moved = ReadInstallationRecord(kRegPath, 0);
        ASSERT_TRUE(moved.has_value());
        moved->folder = W(renamed_);
        ASSERT_TRUE(WriteInstallationRecord(regPath, *moved));
    }
    fs::rename(target_, renamed_);

    StartAndExpectTheGameFromTheNewFolder(renamed_ / "Launcher.exe");
    ExpectMovedAndRegisteredUnder(regPath);
    EXPECT_NE(Logs().find("is finished by the assistant"), std::string::npos) << Logs();
}

TEST_F(RenamedStandardInstall, AMoveCutShortUnderTheSameRegistryPathIsFinished) {
    FinishAMoveCutShort(false);
}

TEST_F(RenamedStandardInstall, AMoveCutShortUnderANewRegistryPathIsFinished) {
    FinishAMoveCutShort(true);
}

// The run was cut short once root had registered the moved folder and the copy had marked it,
// before the player's links were made: the next start in the new folder makes them.
TEST_F(RenamedStandardInstall, AMoveCutShortBeforeThePlayersLinksIsFinished) {
    const fs::path oldDesktopLink = sandbox_ / "home" / "Desktop" / "Demo Quest.desktop";
    const std::string oldLinkText = testenv::ReadFileText(oldDesktopLink);
    ShipRenamingLauncher(true);
    if (HasFatalFailure())
        return;
    StartAndExpectTheGameFromTheNewFolder(target_ / "Launcher.exe");
    ExpectMovedAndRegisteredUnder(kNewRegPath);
    if (HasFailure())
        return;
    // Back to where the kill left it: the player's old link, none in the new folder, the record.
    const fs::path newDesktopLink = sandbox_ / "home" / "Desktop" / "Demo Quest Online.desktop";
    fs::remove(newDesktopLink);
    testenv::WriteFileText(oldDesktopLink, oldLinkText);
    ASSERT_TRUE(RecordRenameInProgress(kNewRegPath, {W(target_), W(renamed_), L"DemoQuest",
                                                     L"Demo Quest", kRegPath, L"Demo Quest", 0}));
    ASSERT_TRUE(MarkRenameRegistered(kNewRegPath));

    StartAndExpectTheGameFromTheNewFolder(renamed_ / "Launcher.exe");
    EXPECT_NE(Logs().find("is finished\r\n"), std::string::npos) << Logs();
    ExpectMovedAndRegisteredUnder(kNewRegPath);
}

class RenamedStandardInstallWithApplication : public RenamedStandardInstall {
protected:
    RenamedStandardInstallWithApplication() { withEditor_ = true; }
};

// The applications' links, for all users and on the player's desktop, follow the move.
TEST_F(RenamedStandardInstallWithApplication, TheApplicationsLinksFollowTheMove) {
    const size_t made = LinksTo(target_ / "tools" / "editor").size();
    ASSERT_NE(made, 0u) << ::testing::PrintToString(Links());
    ShipRenamingLauncher(true);
    if (HasFatalFailure())
        return;
    StartAndExpectTheGameFromTheNewFolder(target_ / "Launcher.exe");
    EXPECT_EQ(LinksTo(target_ / "tools" / "editor"), std::vector<fs::path>{}) << Logs();
    EXPECT_EQ(LinksTo(renamed_ / "tools" / "editor").size(), made) << Logs();
}

}  // namespace
