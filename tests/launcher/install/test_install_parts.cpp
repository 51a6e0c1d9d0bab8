// The pieces of the install flow and of the assistant's start that need no running launcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/assistant_record.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/startup_state.h"
#include "launcher/install/assistant_data.h"
#include "launcher/install/assistant_file.h"
#include "launcher/install/assistant_start.h"
#include "launcher/install/default_install_folder.h"
#include "launcher/install/guest_folder.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Permission bits, including setuid, setgid and sticky, of the path itself rather than a link
// target; 0 when lstat fails.
uint32_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? uint32_t(st.st_mode & 07777) : 0;
}

// A standard install goes under programFiles plus the full name unless an earlier folder is
// registered. A guest install goes under the user data folder whatever is registered, and is
// refused without one. Names with a slash, "..", or empty names are refused with a reason in why.
TEST(DefaultInstallFolder, GuestAndStandardInstallationsLiveWhereTheirUserMayWrite) {
    struct Case {
        const char* what;
        bool guest;
        const char* fullName;
        const char* registered;
        const char* data;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"standard", false, "Demo Quest", "", "/home/u/.local/share", "/opt/Demo Quest"},
        {"earlier installation", false, "Demo Quest", "/srv/games/dq", "/home/u/.local/share",
         "/srv/games/dq"},
        {"guest", true, "Demo Quest", "/srv/games/dq", "/home/u/.local/share",
         "/home/u/.local/share/Demo Quest"},
        {"guest without data folder", true, "Demo Quest", "", "", nullptr},
        {"name with a slash", false, "Demo/../../etc", "", "", nullptr},
        {"name that climbs", true, "..", "", "/home/u/.local/share", nullptr},
        {"empty name", false, "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        // programFiles is fixed at /opt, so the plain standard case expects "/opt/Demo Quest".
        DefaultFolderInputs in;
        in.guest = c.guest;
        in.fullName = c.fullName;
        in.registeredFolder = c.registered;
        in.programFiles = "/opt";
        in.userDataFolder = c.data;
        std::string why;
        const std::optional<std::string> folder = DefaultInstallFolder(in, why);
        if (c.expected) {
            EXPECT_EQ(folder, std::optional<std::string>(c.expected)) << c.what;
        } else {
            EXPECT_FALSE(folder) << c.what;
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
}

// serverUrl ends in a slash and helpLink is relative, so the record's help link is the two joined.
// urlInfoAbout is absolute and stays as given.
AssistantDataInputs SampleInputs(uint32_t command) {
    AssistantDataInputs in;
    in.command = command;
    in.installFolder = "/opt/Demo Quest";
    in.userName = "ann";
    in.shortName = "DemoQuest";
    in.fullName = "Demo Quest";
    in.regPath = "Software\\DemoGames\\DemoQuest";
    in.serverUrl = "http://a.example/";
    in.helpLink = "help";
    in.urlInfoAbout = "https://b.example/about";
    in.desktopFolder = "/home/ann/Desktop";
    in.processName = "game.bin";
    in.iconPrograms = true;
    return in;
}

// GetRights carries no icon list. temp joins the install folder and processName, the update URL
// falls back to "empty", and with no icon name given the full name is used.
TEST(AssistantData, RecordFieldsComeFromTheConfigurationAndTheInstallation) {
    std::string why;
    const auto message = FillAssistantMessage(SampleInputs(eLauncherCmd_GetRights), why);
    ASSERT_TRUE(message) << why;
    const AssistantRecord& r = message->record;
    EXPECT_EQ(r.command, uint32_t(eLauncherCmd_GetRights));
    EXPECT_EQ(r.iconName, L"Demo Quest");  // the full name stands in
    EXPECT_EQ(r.helpLink, L"http://a.example/help");
    EXPECT_EQ(r.urlInfoAbout, L"https://b.example/about");
    EXPECT_EQ(r.urlUpdateInfo, L"empty");
    EXPECT_EQ(r.launcherName, L"Launcher.exe");
    EXPECT_EQ(r.temp, L"/opt/Demo Quest/game.bin");
    EXPECT_TRUE(r.iconPrograms);
    EXPECT_FALSE(r.iconStartMenu);
    // Only installing and renaming replace the shortcuts.
    EXPECT_TRUE(message->icons.empty());
}

// New application icons come first. Then each named old application follows as a removal in file
// order, with the nameless one dropped. The launcher's own icon, under the full name, comes last.
TEST(AssistantData, InstallingReplacesTheOldShortcutsInFileOrder) {
    AssistantDataInputs in = SampleInputs(eLauncherCmd_Install);
    in.installing = true;
    in.applicationIcons = {{L"Editor", L"editor.bin", true}};
    in.oldApplications = {
        {L"One", L"one.bin", true}, {L"", L"none.bin", true}, {L"Two", L"two.bin", true}};
    std::string why;
    const auto message = FillAssistantMessage(in, why);
    ASSERT_TRUE(message) << why;
    const std::vector<AssistantIconEntry> expected = {{L"Editor", L"editor.bin", true},
                                                      {L"One", L"one.bin", false},
                                                      {L"Two", L"two.bin", false},
                                                      {L"Demo Quest", L"Launcher.exe", true}};
    EXPECT_EQ(message->icons, expected);
}

// iconPrograms false in the input is overridden, so program and start-menu shortcuts are both on.
// The quoted request text goes into temp unchanged.
TEST(AssistantData, RenamingForcesProgramShortcutsAndCarriesTheRequest) {
    AssistantDataInputs in = SampleInputs(eLauncherCmd_SetLongName);
    in.iconPrograms = false;
    in.longNameRequest = L"\"/opt/New\" \"DQ\" \"Demo\" \"Software\\DQ\" \"Demo\" 0";
    std::string why;
    const auto message = FillAssistantMessage(in, why);
    ASSERT_TRUE(message) << why;
    EXPECT_TRUE(message->record.iconPrograms);
    EXPECT_TRUE(message->record.iconStartMenu);
    EXPECT_EQ(message->record.temp, in.longNameRequest);
}

// Each case overfills one field. The message is refused rather than cut, and why names the record
// field. The long processName overflows chTemp because temp is the install folder joined with the
// process name.
TEST(AssistantData, TextsThatDoNotFitAreRefusedNotCut) {
    struct Case {
        const char* field;
        void (*spoil)(AssistantDataInputs&);
    } cases[] = {
        {"chInstallFolder", [](AssistantDataInputs& in) { in.installFolder.assign(261, 'f'); }},
        {"chUserName", [](AssistantDataInputs& in) { in.userName.assign(300, 'u'); }},
        {"chTemp", [](AssistantDataInputs& in) { in.processName.assign(600, 'p'); }},
    };
    for (const Case& c : cases) {
        AssistantDataInputs in = SampleInputs(eLauncherCmd_Install);
        c.spoil(in);
        std::string why;
        EXPECT_FALSE(FillAssistantMessage(in, why)) << c.field;
        EXPECT_NE(why.find(c.field), std::string::npos) << why;
    }
}

TEST(AssistantData, LogLinesShowEveryFieldInRecordOrder) {
    std::string why;
    AssistantDataInputs in = SampleInputs(eLauncherCmd_Install);
    in.installing = true;
    const auto message = FillAssistantMessage(in, why);
    ASSERT_TRUE(message) << why;
    // Installing with no extra applications leaves only the launcher's icon, marked Add. Its three
    // lines and a blank follow the record fields, then the closing rule.
    std::vector<std::string> lines = AssistantRecordLogLines(message->record);
    for (const AssistantIconEntry& icon : message->icons)
        for (const std::string& line : AssistantIconLogLines(icon))
            lines.push_back(line);
    for (const std::string& line : AssistantDataLogEnd())
        lines.push_back(line);
    const std::vector<std::string> expected = {
        "--- SendDataToAssistant ---",
        "  chInstallFolder = /opt/Demo Quest",
        "  chUserName = ann",
        "  chShortName = DemoQuest",
        "  chFullName = Demo Quest",
        "  chIconName = Demo Quest",
        "  chRegPath = Software\\DemoGames\\DemoQuest",
        "  chHelpLink = http://a.example/help",
        "  chUrlInfoAbout = https://b.example/about",
        "  chUrlUpdateInfo = empty",
        "  chLnkDesctopIcon = /home/ann/Desktop",
        "  chLauncherName = Launcher.exe",
        "  chTemp = /opt/Demo Quest/game.bin",
        "  bIconPrograms = true",
        "  bIconProgramsFolder = false",
        "  bIconStartMenu = false",
        "",
        "  Icons:",
        "  ------",
        "  Name = Demo Quest",
        "  Exec = Launcher.exe",
        "  Action = Add",
        "",
        "---------------------------",
    };
    EXPECT_EQ(lines, expected);
}

// For uid 1000, elevation is skipped only when the setting is exactly "1"; unset, "0" and "yes"
// all elevate. uid 0 with no setting does not elevate. The trailing 77 is the window handle that
// the fake assistant reads as its first argument.
TEST(AssistantStart, ElevationArgumentsAndPeer) {
    struct Case {
        uint32_t uid;
        const char* setting;
        bool elevate;
    } cases[] = {{1000, nullptr, true},
                 {1000, "0", true},
                 {1000, "yes", true},
                 {1000, "1", false},
                 {0, nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(AssistantNeedsElevation(c.uid, c.setting), c.elevate)
            << c.uid << " " << (c.setting ? c.setting : "unset");
    EXPECT_EQ(AssistantArguments("/tmp/x/Corvane.ab12CD", 77, true),
              (std::vector<std::string>{"pkexec", "/tmp/x/Corvane.ab12CD", "77"}));
    EXPECT_EQ(AssistantArguments("/tmp/x/Corvane.ab12CD", 77, false),
              (std::vector<std::string>{"/tmp/x/Corvane.ab12CD", "77"}));
    // The same "launcher_" plus file name that the fake assistant builds from its own executable
    // path to connect.
    EXPECT_EQ(AssistantPipeName("/tmp/x/Corvane.ab12CD"), "launcher_Corvane.ab12CD");
    // Elevated, the expected peer is root. Otherwise it is the same user, and the given pid is
    // kept.
    EXPECT_EQ(AssistantPeer(true, 1000, 42).uid, 0u);
    EXPECT_EQ(AssistantPeer(false, 1000, 42).uid, 1000u);
    EXPECT_EQ(AssistantPeer(false, 1000, 42).pid, std::optional<uint32_t>(42));
}

// Every secret must be 64 lowercase hex characters, the length the fake assistant checks, and all
// fifty must differ. The six-character file names may repeat a few times, so only more than 45
// distinct names are required.
TEST(AssistantStart, NamesAndSecretsAreFreshEachTime) {
    std::set<std::string> names;
    std::set<std::string> secrets;
    for (int i = 0; i < 50; ++i) {
        const std::string name = NewAssistantFileName();
        const std::string secret = NewAssistantSecret();
        EXPECT_TRUE(std::regex_match(name, std::regex("Corvane\\.[A-Za-z0-9]{6}"))) << name;
        EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{64}"))) << secret;
        names.insert(name);
        secrets.insert(secret);
    }
    EXPECT_EQ(secrets.size(), 50u);
    EXPECT_GT(names.size(), 45u);
}

// Each Write makes its own folder under the temp root, creating the root when it is missing, and
// stores the program there. Both folder and program get mode 0700. The second instance's folder
// goes when it leaves scope, which leaves temp empty.
TEST(ExtractedAssistant, PrivateFolderAndProgramGoWhenDone) {
    testenv::TempDir dir;
    const fs::path temp = dir / "tmp";  // made on demand
    const std::vector<uint8_t> program = {'#', '!', 'x'};
    std::string first;
    {
        ExtractedAssistant one;
        ExtractedAssistant two;
        std::string error;
        ASSERT_TRUE(one.Write(temp.string(), program, error)) << error;
        ASSERT_TRUE(two.Write(temp.string(), program, error)) << error;
        EXPECT_NE(one.Folder(), two.Folder());
        EXPECT_EQ(fs::path(one.Path()).parent_path(), fs::path(one.Folder()));
        EXPECT_EQ(ModeOf(one.Folder()), 0700u);
        EXPECT_EQ(ModeOf(one.Path()), 0700u);
        EXPECT_EQ(testenv::ReadFileBytes(one.Path()),
                  std::vector<unsigned char>(program.begin(), program.end()));
        first = one.Folder();
        // The assistant's own log beside it goes with it; the folder could not go otherwise.
        testenv::WriteFileText(one.Path() + ".log", "corvane started");
        one.Remove();
        EXPECT_FALSE(fs::exists(first));
        EXPECT_TRUE(fs::exists(two.Path()));
    }
    EXPECT_TRUE(fs::is_empty(temp));
    ExtractedAssistant none;
    std::string error;
    // An empty program is refused and leaves no folder behind.
    EXPECT_FALSE(none.Write(temp.string(), {}, error));
    EXPECT_TRUE(fs::is_empty(temp));
}

// The missing path is made together with its parents and the guest.dat marker, and no "$test.bat"
// probe file is left. A folder that is a link is refused, and nothing appears in its target.
TEST(GuestFolder, PreparedWithItsMarkerNeverThroughALink) {
    testenv::TempDir dir;
    std::string why;
    const fs::path folder = dir / "a" / "b" / "Demo Quest";
    ASSERT_TRUE(PrepareGuestFolder(folder.string(), why)) << why;
    EXPECT_TRUE(fs::is_regular_file(folder / "guest.dat"));
    EXPECT_FALSE(fs::exists(folder / "$test.bat"));

    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    EXPECT_FALSE(PrepareGuestFolder((dir / "linked").string(), why));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "guest.dat"));
}

// A guest installation goes into an empty folder or one of its own kind only: the user's files in
// any other folder would go with its clean-up or its removal.
// A folder inside an installation takes no other: the two would share their files and links. A
// downloaded installer alone above it makes no installation.
TEST(GuestFolder, AFolderInsideAnInstallationIsRefused) {
    // A Launcher.exe next to guest.dat, update.xml or launcher.lock, either right above or two
    // levels up, marks an installation and refuses the nested folder. A Launcher.exe with other
    // files does not.
    const struct {
        const char* name;
        std::vector<std::string> above;   // files of the folder two levels up
        std::vector<std::string> parent;  // files of the folder right above
        bool taken;
    } cases[] = {
        {"guest installation right above", {}, {"Launcher.exe", "guest.dat"}, false},
        {"standard installation further up", {"Launcher.exe", "update.xml"}, {}, false},
        {"an installation's lock above", {}, {"Launcher.exe", "launcher.lock"}, false},
        {"a downloaded installer above", {}, {"Launcher.exe", "notes.txt"}, true},
        {"nothing above", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temp folder for each case, so one case's files cannot mark the next.
        testenv::TempDir dir;
        const fs::path parent = dir / "up" / "Demo";
        const fs::path folder = parent / "Addon";
        fs::create_directories(folder);
        for (const std::string& file : c.above)
            testenv::WriteFileText(dir / "up" / file, "x");
        for (const std::string& file : c.parent)
            testenv::WriteFileText(parent / file, "x");
        std::string why;
        EXPECT_EQ(PrepareGuestFolder(folder.string(), why), c.taken) << why;
        if (!c.taken) {
            EXPECT_NE(why.find("lies inside the installation"), std::string::npos) << why;
            EXPECT_FALSE(fs::exists(folder / "guest.dat"));
        }
    }
}

// Only a missing folder, an empty folder, or one holding a regular Launcher.exe in this exact case
// plus a regular guest.dat file is taken. Any other content, even a lone hidden file, refuses the
// folder.
TEST(GuestFolder, TakesOnlyAnEmptyFolderOrAGuestInstallationOfOurs) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // "name/" for a folder, "name@" for a link
        bool taken;
    } cases[] = {
        {"missing", {}, true},
        {"empty", {}, true},
        {"guest installation", {"Launcher.exe", "guest.dat", "data/", "readme.txt"}, true},
        {"documents", {"letter.odt", "taxes.pdf"}, false},
        {"games with saves", {"Other Game/", "saves/"}, false},
        {"only a hidden file", {".directory"}, false},
        {"launcher without marker", {"Launcher.exe", "notes.txt"}, false},
        {"marker without launcher", {"guest.dat", "notes.txt"}, false},
        {"launcher of another case", {"launcher.exe", "guest.dat"}, false},
        {"launcher as a link", {"Launcher.exe@", "guest.dat"}, false},
        {"marker as a folder", {"Launcher.exe", "guest.dat/"}, false},
    };
    for (const Case& c : cases) {
        testenv::TempDir dir;
        const fs::path folder = dir / "Games";
        // "missing" is the only case whose folder is not created; "empty" creates it and adds
        // nothing.
        if (std::string(c.name) != "missing")
            fs::create_directories(folder);
        // The target for "@" links, kept outside the tested folder.
        testenv::WriteFileText(dir / "elsewhere", "elsewhere");
        for (const std::string& file : c.files) {
            if (file.ends_with("/"))
                fs::create_directories(folder / file);
            else if (file.ends_with("@"))
                fs::create_symlink(dir / "elsewhere", folder / file.substr(0, file.size() - 1));
            else
                testenv::WriteFileText(folder / file, "user data");
        }
        // Recorded first, so a refused folder that already had a marker (marker without launcher)
        // must keep it, and one without a marker must not gain one.
        const bool markerBefore = fs::exists(folder / "guest.dat");
        std::string why;
        EXPECT_EQ(PrepareGuestFolder(folder.string(), why), c.taken) << c.name << ": " << why;
        if (c.taken) {
            EXPECT_TRUE(fs::is_regular_file(folder / "guest.dat")) << c.name;
        } else {
            EXPECT_EQ(fs::exists(folder / "guest.dat"), markerBefore) << c.name;
            EXPECT_NE(why.find("holds no guest installation of ours"), std::string::npos)
                << c.name << ": " << why;
            // Nothing in it was written, the marker included.
            for (const std::string& file : c.files) {
                if (!file.ends_with("/") && !file.ends_with("@")) {
                    EXPECT_EQ(testenv::ReadFileText(folder / file), "user data") << c.name;
                }
            }
        }
    }
}

// A Launcher.exe that is a link is replaced by a regular copy of the setup file with mode 0755,
// and the link's former target keeps its text.
TEST(GuestFolder, LauncherCopyReplacesALinkAndIsExecutable) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "setup", "launcher bytes");
    testenv::WriteFileText(dir / "victim", "keep");
    fs::create_directories(dir / "game");
    fs::create_symlink(dir / "victim", dir / "game" / "Launcher.exe");
    int error = 0;
    std::string why;
    ASSERT_TRUE(CopyLauncherInto((dir / "game").string(), "Launcher.exe", (dir / "setup").string(),
                                 (dir / "setup").string(), error, why))
        << why;
    EXPECT_FALSE(fs::is_symlink(dir / "game" / "Launcher.exe"));
    EXPECT_EQ(testenv::ReadFileText(dir / "game" / "Launcher.exe"), "launcher bytes");
    EXPECT_EQ(ModeOf(dir / "game" / "Launcher.exe"), 0755u);
    EXPECT_EQ(testenv::ReadFileText(dir / "victim"), "keep");

    // The running launcher is that file already (another case of its name): nothing to do.
    EXPECT_TRUE(CopyLauncherInto((dir / "game").string(), "LAUNCHER.exe",
                                 (dir / "game" / "launcher.EXE").string(),
                                 (dir / "missing").string(), error, why));
}

// --install-folder takes the next argument as its value, so "--guest" after it is used up and
// guest stays false. A value that is a switch, a relative path or missing leaves the folder empty
// and sets error. rc stays rcNone in every case.
TEST(InstallSwitches, FolderAndGuestChoiceFromTheCommandLine) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring folder;
        bool guest;
        bool error;
    } cases[] = {
        {{L"--headless", L"--install-folder", L"/srv/dq", L"--guest"}, L"/srv/dq", true, false},
        // The value is never a switch, whatever it holds.
        {{L"--install-folder", L"/u"}, L"/u", false, false},
        {{L"--install-folder", L"--guest"}, L"", false, true},
        {{L"--install-folder", L"games/dq"}, L"", false, true},
        {{L"--install-folder"}, L"", false, true},
        {{L"--guest"}, L"", true, false},
    };
    for (const Case& c : cases) {
        const StartupState state = ParseArguments(c.args);
        // The trace shows the last argument, converted to UTF-8.
        const std::string what = plat::ToUtf8(c.args.back());
        EXPECT_EQ(state.installFolder, c.folder) << what;
        EXPECT_EQ(state.guestInstall, c.guest) << what;
        EXPECT_EQ(!state.error.empty(), c.error) << what << ": " << state.error;
        EXPECT_EQ(state.rc, rcNone) << what;
    }
}

// The first child copies its standard input to a file, which must match the input byte for byte.
// The second child exits 0 only if the file written by the callback exists once its read returns.
// Input one byte over kMaxProcessInputBytes is refused with a nonzero error.
TEST(SpawnProcessWithInput, TheChildReadsExactlyTheInput) {
    testenv::TempDir dir;
    const std::string input = "0123456789abcdef\n";
    const std::vector<uint8_t> bytes(input.begin(), input.end());
    // In sh -c, $0 is the first argument after the script text, here the output path.
    auto child = plat::SpawnProcessWithInput(
        {"/bin/sh", "-c", "cat > \"$0\"", (dir / "got").string()}, {}, bytes);
    ASSERT_TRUE(child && child->Wait(10000));
    EXPECT_EQ(child->ExitCode(), 0);
    EXPECT_EQ(testenv::ReadFileText(dir / "got"), input);
    // The caller hears of the child before the child has its input.
    auto ordered = plat::SpawnProcessWithInput(
        {"/bin/sh", "-c", "read line; test -e \"$0\"", (dir / "ready").string()}, {}, bytes,
        nullptr, [&](int) { testenv::WriteFileText(dir / "ready", ""); });
    ASSERT_TRUE(ordered && ordered->Wait(10000));
    EXPECT_EQ(ordered->ExitCode(), 0);
    int error = 0;
    EXPECT_FALSE(plat::SpawnProcessWithInput(
        {"/bin/true"}, {}, std::vector<uint8_t>(plat::kMaxProcessInputBytes + 1), &error));
    EXPECT_NE(error, 0);
}

}  // namespace
