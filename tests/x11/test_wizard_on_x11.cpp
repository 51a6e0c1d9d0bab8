// The built launcher's wizard on a private X server, played with the pointer and the keyboard:
// a first installation from the terms to the launched game, the language choice, an uninstall
// answered both ways, a server that cannot be reached, and a player who cannot become
// administrator. Controls are found through the theme the build staged, pages through the log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/wizard/wizard_ids.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/other_user.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_test.h"
#include "tests/x11/launcher_wizard.h"

namespace {

// Only the registration's side effect is wanted here; the returned pointer is never read, hence
// the attribute.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

namespace fs = std::filesystem;
using testenv::LauncherProcess;
using testenv::LogWatch;
using testenv::PublishedGame;

constexpr int kPageMs = 30000;     // a page that follows a click or a local step
constexpr int kNetworkMs = 90000;  // a page that waits for the server (retries included)
constexpr int kClickMs = 10000;    // the log line of a click

// Builds the whole log line of a shown page. For example, Page(3) gives "Page shown: 3\n". The
// trailing newline keeps a wait for page 1 from being satisfied by a line for page 12.
std::string Page(int page) {
    return "Page shown: " + std::to_string(page) + "\n";
}

// The log names the control by its resource ID, such as "ID_BTN_AGREE", not by the theme name
// passed to Click, so each test spells out both names.
std::string Clicked(const std::string& name) {
    return "CLogic::OnBtnClicked: " + name + "\n";
}

// The files below `folder`, by relative path.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    // Uses the error_code form so that a missing or unreadable folder gives an empty list instead
    // of throwing. Iteration stops at the first error. Only regular files are listed, as relative
    // paths such as "music/tracks.txt".
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder).string());
    }
    return files;
}

// The arguments of a desktop entry's Exec line (double-quoted or plain words).
std::vector<std::string> ExecArguments(const fs::path& entry) {
    const std::string text = testenv::ReadFileText(entry);
    // The search includes the leading newline, so only an Exec key at the start of a line matches.
    // A missing key yields no arguments.
    const size_t at = text.find("\nExec=");
    if (at == std::string::npos)
        return {};
    // Skips the six characters of "\nExec=". If the Exec line is the last one and has no newline,
    // find returns npos, and substr clamps the oversized count to the rest of the text.
    const std::string line = text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    std::vector<std::string> args;
    std::string word;
    // `quoted` makes blanks inside double quotes part of the word. The quote characters themselves
    // are dropped, and no escapes are handled.
    bool quoted = false;
    // `any` marks a started word, so a pair of empty quotes still gives an empty argument while
    // runs of blanks give none. For example, `"/a b/Launcher.exe" /uninstall` yields "/a
    // b/Launcher.exe" and "/uninstall".
    bool any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                args.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        args.push_back(word);
    return args;
}

// A loopback port that nothing listens on: the system's pick, closed again.
int ClosedLoopbackPort() {
    // Binding to port 0 lets the system pick a free loopback port, and getsockname reads the pick
    // back. The socket never listens and is closed, so connections to that port are refused. Any
    // failed step returns 0, which the caller rejects.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// The text of the next wizard box as the log frames it, its lines joined by blanks.
std::optional<std::string> BoxText(LogWatch& log) {
    // The head is the box's title frame. The closing rule starts with a blank, which keeps it from
    // matching the head's own dashed line, which starts with a bar.
    const std::string head =
        "|              MessageBox              |\n"
        "|--------------------------------------|\n";
    const std::string rule = " --------------------------------------\n";
    if (!log.WaitFor(head, kPageMs) || !log.WaitFor(rule, kPageMs))
        return std::nullopt;
    const std::string text = log.Text();
    // Taking the last rule, and the last head before it, reads the most recent box even when
    // earlier boxes are still in the log.
    const size_t end = text.rfind(rule);
    const size_t start = text.rfind(head, end) + head.size();
    // Line breaks become blanks, then runs of blanks collapse to one. For example, "a  \n  b"
    // becomes "a b", so a sentence wrapped across box lines can be searched for whole.
    std::string joined;
    for (char c : text.substr(start, end - start))
        joined += c == '\n' ? ' ' : c;
    std::string single;
    for (char c : joined) {
        if (!(c == ' ' && !single.empty() && single.back() == ' '))
            single += c;
    }
    return single;
}

// Each test gets a private X server from the base class, a scratch folder, and a sandbox inside it
// that stands in for the home and system folders of the launchers it starts.
class WizardOnX11 : public testenv::XvfbTest {
protected:
    void SetUp() override {
        // Must run first: the base class provides `server_`, which the player and the launcher
        // options need. When it skipped or failed, the rest of SetUp is left out.
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A skip inside SetUp keeps the test body from running.
        if (testenv::NginxServer::Program().empty())
            GTEST_SKIP() << "needs nginx (scripts/setup.sh installs it)";
        ASSERT_TRUE(resources_.Loaded()) << resources_.Why();
        // The game's full name from the staged theme names the install folders built below. An
        // empty name would make those paths point at their parent folders, hence the check.
        fullName_ = resources_.Common("fullName");
        ASSERT_FALSE(fullName_.empty());
        ::chmod(scratch_.path().c_str(), 0755);
        // The sandbox is created before the variable points at it.
        fs::create_directories(Sandbox());
        // The registry the launchers write is read back through the platform's own functions.
        sandboxRoot_.emplace("LAUNCHER_SANDBOX_ROOT", Sandbox().string());
        // Emplaced only after the server runs, because the player drives that server's windows and
        // finds controls through the theme resources.
        player_.emplace(*server_, resources_);
        ASSERT_TRUE(player_->Windows().Connected());
    }
    void TearDown() override {
        // A launcher or a client that a failed test left running ends with it.
        testenv::EndProcessesBelow(scratch_.path());
        if (game_)
            testenv::EndProcessesBelow(game_->Root());
    }

    fs::path Sandbox() const { return scratch_ / "sandbox"; }
    // The folder proposed for a portable installation. The next line gives the machine-wide folder
    // proposed otherwise.
    fs::path UserFolder() const { return Sandbox() / "home" / ".local" / "share" / fullName_; }
    fs::path StandardFolder() const { return Sandbox() / "opt" / fullName_; }

    // Builds and publishes a game with the given publisher arguments and extra files. A game that
    // is not ready fails the test with its reason.
    void Publish(const std::vector<std::string>& publisherArgs = {},
                 const std::map<std::string, std::string>& extraFiles = {}) {
        game_.emplace(publisherArgs, extraFiles);
        ASSERT_TRUE(game_->Ready()) << game_->Why();
    }
    // Bundles the program, its arguments, the display to use and the sandbox root, in that order,
    // so each launcher writes inside the sandbox.
    LauncherProcess::Options Options(const fs::path& program,
                                     std::vector<std::string> args = {}) const {
        return {program, std::move(args), server_->Name(), Sandbox()};
    }
    ::testing::AssertionResult Click(int page, const std::string& func) {
        const std::string why = player_->Click(page, func);
        if (why.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    }
    // On a timeout, the failure carries what the log holds after the last line found, which shows
    // what the launcher did instead.
    static ::testing::AssertionResult WaitFor(LogWatch& log, const std::string& text,
                                              int timeoutMs) {
        if (log.WaitFor(text, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << text << "\" within " << timeoutMs
                                             << " ms; the log after the last line found:\n"
                                             << log.Rest();
    }
    // Every file of the published game is installed in `folder` with its bytes (the files of
    // application packages, below `applications`, are not the game's).
    void ExpectGameInstalled(const fs::path& folder,
                             const std::vector<std::string>& applications = {}) {
        for (const auto& [name, bytes] : game_->SourceFiles()) {
            // A prefix test: `rfind(prefix, 0) == 0` means the name starts with the prefix. With
            // "tools/", the file "tools/editor.txt" is skipped.
            if (std::any_of(applications.begin(), applications.end(),
                            [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; }))
                continue;
            const fs::path installed = folder / name;
            ASSERT_TRUE(fs::exists(installed)) << name << " is not installed in " << folder;
            // EXPECT rather than ASSERT, so every file with different bytes is reported, not only
            // the first.
            EXPECT_EQ(testenv::ReadFileBytes(installed), bytes) << name;
        }
    }

    // The theme the build staged: common strings, language names and control boxes by page.
    testenv::BuiltResources resources_;
    std::string fullName_;
    testenv::TempDir scratch_;
    // These are emplaced late because they need what SetUp or the test sets up. `game_` stays
    // empty in tests that build their own launcher, and TearDown checks for that.
    std::optional<testenv::ScopedEnvironment> sandboxRoot_;
    std::optional<PublishedGame> game_;
    std::optional<testenv::WizardPlayer> player_;
};

TEST_F(WizardOnX11, AFirstInstallGoesFromTheTermsToTheLaunchedGame) {
    // Two applications beside the game get a page of their own: the player keeps the first and
    // leaves out the second.
    Publish({"--type", "tools=ext", "--info", "tools:en:Map Editor:tools/editor.txt", "--type",
             "music=ext", "--info", "music:en:Soundtrack:music/tracks.txt"},
            {{"tools/editor.txt", "map editor\n"}, {"music/tracks.txt", "soundtrack\n"}});
    const fs::path games = scratch_ / "games";
    fs::create_directories(games);
    // The chooser adds the game's name to the folder typed, so this is where the installation is
    // expected.
    const fs::path chosen = games / fullName_;

    // Watches the log that the launcher writes beside itself. Every page and click below is
    // confirmed through it.
    LogWatch log(game_->Launcher().parent_path(), ".Launcher.log");
    LauncherProcess launcher(Options(game_->Launcher()), scratch_ / "launcher.out");
    ASSERT_TRUE(launcher.Started());
    // The first page gets the network timeout, because the launcher reaches the server before the
    // terms appear.
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageTerms), kNetworkMs));
    // Clicks land in the wizard's window, which is found by its taskbar caption before any click.
    ASSERT_TRUE(player_->WaitDialog(kPageMs)) << "no window titled by the taskbar caption";

    ASSERT_TRUE(Click(wiz::kPageTerms, "agree"));
    // Waiting for the click's log line before the page tells a click that missed apart from a page
    // that is slow.
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_AGREE"), kClickMs));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageFolder), kPageMs));

    // The proposal follows the portable choice: the player's own folder, the machine's, back.
    std::vector<std::string> proposals;
    // Three toggles prove both directions. The first click turning portable on shows that the page
    // opened with it off. WaitForLine returns the text after the prefix: the proposed folder.
    for (const char* state : {"on", "off", "on"}) {
        ASSERT_TRUE(Click(wiz::kPageFolder, "checkbox_guest"));
        const std::optional<std::string> proposal =
            log.WaitForLine(std::string("Portable: ") + state + ", proposed folder: ", kClickMs);
        ASSERT_TRUE(proposal) << "portable " << state << ":\n" << log.Rest();
        proposals.push_back(*proposal);
    }
    EXPECT_EQ(proposals[0], UserFolder().string());
    EXPECT_EQ(proposals[1], StandardFolder().string());
    EXPECT_EQ(proposals[2], UserFolder().string());

    // The folder chooser is a window of its own; Enter in its field goes to the folder typed,
    // a second Enter chooses it, and the game's name is added to it.
    ASSERT_TRUE(Click(wiz::kPageFolder, "change_folder"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_CHANGE_FOLDER"), kClickMs));
    const std::optional<testenv::XWindowInfo> chooser =
        player_->Windows().WaitShown("Select installation folder", kPageMs);
    ASSERT_TRUE(chooser) << "no folder chooser";
    // Moves the focus back into the field and selects all it holds, so the typed path replaces the
    // folder shown.
    std::string why = player_->Keys(*chooser, {"shift+Tab", "ctrl+a"});
    ASSERT_TRUE(why.empty()) << why;
    why = player_->Type(games.string());
    ASSERT_TRUE(why.empty()) << why;
    why = player_->Keys(*chooser, {"Return", "Return"});
    ASSERT_TRUE(why.empty()) << why;
    // Waiting for the chooser to close makes sure the chosen folder is taken before Next is
    // clicked.
    ASSERT_TRUE(player_->Windows().WaitGone("Select installation folder", kPageMs));

    ASSERT_TRUE(Click(wiz::kPageFolder, "next"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_NEXT"), kClickMs));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageShortcuts), kPageMs));
    ASSERT_TRUE(Click(wiz::kPageShortcuts, "next_icons"));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageApps), kPageMs));
    // Clears the second application's box, which leaves that application out.
    ASSERT_TRUE(Click(wiz::kPageApps, "checkbox_extapp_2"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_CHECKBOX_EXTAPP"), kClickMs));
    ASSERT_TRUE(Click(wiz::kPageApps, "next_extapp"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_NEXT_EXTAPP"), kClickMs));

    const std::optional<std::string> folder = log.WaitForLine("Install folder: ", kPageMs);
    ASSERT_TRUE(folder) << log.Rest();
    EXPECT_EQ(*folder, chosen.string());
    // "guest install" follows from the portable box ending up on.
    ASSERT_TRUE(WaitFor(log, "Start - guest install\n", kPageMs));
    ASSERT_TRUE(WaitFor(log, "Installation finished .. OK\n", kNetworkMs));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageFinish), kPageMs));

    ASSERT_TRUE(Click(wiz::kPageFinish, "launch"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_LAUNCH"), kClickMs));
    // Launch ends the launcher after starting the client. Its output must show the client's line.
    const std::optional<int> exit = launcher.WaitExit(kNetworkMs);
    ASSERT_TRUE(exit) << "the launcher did not end after Launch:\n" << log.Rest();
    EXPECT_EQ(*exit, 0) << launcher.Output();
    EXPECT_NE(launcher.Output().find("sample client running:"), std::string::npos)
        << launcher.Output();
    bool clientRuns = false;
    // `|=` keeps the result true once any running process's executable is the client inside the
    // chosen folder.
    for (const plat::ProcessInfo& process : plat::EnumerateProcesses())
        clientRuns |= process.executable == chosen / PublishedGame::kClientName;
    EXPECT_TRUE(clientRuns) << "the game is not running from " << chosen;

    // Files of the two application packages are skipped here and checked one by one below.
    ExpectGameInstalled(chosen, {"tools/", "music/"});
    // The application the player kept (the first in the manifest) came with the game; the one
    // left out did not.
    ASSERT_TRUE(fs::exists(chosen / "music" / "tracks.txt")) << "the soundtrack was kept";
    EXPECT_EQ(testenv::ReadFileText(chosen / "music" / "tracks.txt"), "soundtrack\n");
    EXPECT_FALSE(fs::exists(chosen / "tools")) << "the map editor was left out";
    EXPECT_TRUE(fs::exists(chosen / "addpkg.dat")) << "the choice stays with the installation";
    EXPECT_TRUE(fs::exists(chosen / "guest.dat")) << "a portable installation is marked";
    EXPECT_TRUE(fs::exists(chosen / "Launcher.exe"));
    EXPECT_FALSE(fs::exists(UserFolder())) << "nothing goes to the folder no longer proposed";
    EXPECT_FALSE(fs::exists(StandardFolder()));
}

TEST_F(WizardOnX11, DeutschChosenOnTheTermsPageRedrawsTheWizardAndIsRemembered) {
    Publish();
    // The list's rows are taken to follow this order, so Deutsch's index picks the row to click.
    const std::vector<std::string> languages = resources_.LanguageNames();
    const auto german = std::find(languages.begin(), languages.end(), "Deutsch");
    ASSERT_NE(german, languages.end()) << "the build offers no Deutsch";
    const int index = int(german - languages.begin());
    const std::wstring key = plat::FromUtf8(resources_.Common("regPath")) + L"\\Language";

    LogWatch log(game_->Launcher().parent_path(), ".Launcher.log");
    LauncherProcess launcher(Options(game_->Launcher()), scratch_ / "launcher.out");
    ASSERT_TRUE(launcher.Started());
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageTerms), kNetworkMs));
    const std::optional<testenv::XWindowInfo> dialog = player_->WaitDialog(kPageMs);
    ASSERT_TRUE(dialog);
    // The stored language is not yet German, so the later check proves the choice was written.
    EXPECT_NE(plat::RegGetString(plat::RegRoot::CurrentUser, key, L"Language"),
              std::optional<std::wstring>(L"de"));
    // The screenshot before the change is the reference for the pixel comparison after it.
    const std::vector<uint8_t> before = player_->CaptureDialog(scratch_ / "before.png");
    ASSERT_FALSE(before.empty());

    // The list drops below (or above) the field, as wide as it, one row per language.
    std::string why;
    // The combo box's place and width from the theme let the drop list be told apart from other
    // windows.
    const std::optional<testenv::ControlBox> combo =
        resources_.Control(wiz::kPageTerms, "language", &why);
    ASSERT_TRUE(combo) << why;
    ASSERT_TRUE(Click(wiz::kPageTerms, "language"));
    std::optional<testenv::XWindowInfo> list;
    ASSERT_TRUE(testenv::wizard_detail::PollUntil(
        [&] {
            for (const testenv::XWindowInfo& w : player_->Windows().Shown()) {
                // The list is a separate window at the field's left edge and of its width. The
                // last window that matches is taken.
                if (w.id != dialog->id && w.x == dialog->x + combo->left && w.width == combo->width)
                    list = w;
            }
            return list.has_value();
        },
        kClickMs))
        << "the language list did not open";
    // Puts the click at the middle of the index-th equal row. For example, with a height of 120, 4
    // languages and index 1: 120 * 3 / 8 = 45, the middle of the second row, which spans 30 to 60.
    const int rowMiddle = list->height * (2 * index + 1) / (2 * int(languages.size()));
    why = player_->ClickAt(list->x + list->width / 2, list->y + rowMiddle);
    ASSERT_TRUE(why.empty()) << why;

    ASSERT_TRUE(WaitFor(log, "CLogic::OnCBNSelChange: ID_CMB_LANGUAGE\n", kClickMs));
    // The terms come again, in the language chosen.
    ASSERT_TRUE(WaitFor(log, "License Ready\n", kNetworkMs));
    EXPECT_TRUE(testenv::wizard_detail::PollUntil(
        [&] {
            return plat::RegGetString(plat::RegRoot::CurrentUser, key, L"Language") ==
                   std::optional<std::wstring>(L"de");
        },
        kClickMs))
        << "the choice is not stored under HKCU\\" << plat::ToUtf8(key);
    size_t changed = 0;
    // The poll's own result is ignored. The EXPECT below reports the final count.
    testenv::wizard_detail::PollUntil(
        [&] {
            const std::vector<uint8_t> after = player_->CaptureDialog(scratch_ / "after.png");
            changed = 0;
            // The capture holds four bytes per pixel. Each step compares the first three, so
            // `changed` counts pixels whose colour differs. The loop stops at the shorter capture.
            for (size_t i = 0; i < std::min(before.size(), after.size()); i += 4)
                changed += before[i] != after[i] || before[i + 1] != after[i + 1] ||
                           before[i + 2] != after[i + 2];
            // The headline, the buttons and the combo box's badge and name are redrawn.
            return changed > 1000;
        },
        kPageMs);
    EXPECT_GT(changed, 1000u) << "the window looks the same after the language changed";

    // Disagreeing ends the launcher, and it still exits with 0.
    ASSERT_TRUE(Click(wiz::kPageTerms, "disagree"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_DISAGREE"), kClickMs));
    const std::optional<int> exit = launcher.WaitExit(kPageMs);
    ASSERT_TRUE(exit) << "the launcher did not end after I disagree";
    EXPECT_EQ(*exit, 0);
}

TEST_F(WizardOnX11, AnUninstallAsksFirstCancelKeepsEverythingAndUninstallRemovesIt) {
    Publish();
    const fs::path installed = scratch_ / "games" / fullName_;
    {
        // A headless portable install into a known folder puts a game in place without the wizard.
        LauncherProcess setup(Options(game_->Launcher(), {"--headless", "--guest",
                                                          "--install-folder", installed.string()}),
                              scratch_ / "install.out");
        const std::optional<int> exit = setup.WaitExit(kNetworkMs);
        ASSERT_TRUE(exit && *exit == 0) << setup.Output();
    }
    ExpectGameInstalled(installed);
    // What the desktop runs for the programs list's uninstall entry.
    std::vector<std::string> command;
    const fs::path applications = Sandbox() / "home" / ".local" / "share" / "applications";
    // Takes the desktop entry whose file name contains "Uninstall". If several match, the last one
    // read wins.
    for (const auto& entry : fs::directory_iterator(applications)) {
        if (entry.path().filename().string().find("Uninstall") != std::string::npos)
            command = ExecArguments(entry.path());
    }
    ASSERT_GE(command.size(), 2u) << "no uninstall entry in " << applications;
    ASSERT_EQ(command[0], (installed / "Launcher.exe").string());
    ASSERT_EQ(command[1], "/uninstall");
    const fs::path temp = Sandbox() / "tmp";
    // Lists the .exe files in the sandbox's temporary folder, which are the handover copies. An
    // empty list after a run means the copy deleted itself.
    auto copiesLeft = [&] {
        std::vector<std::string> copies;
        for (const std::string& name : FilesBelow(temp)) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
                copies.push_back(name);
        }
        return copies;
    };

    // The installed launcher hands over to a copy of itself in the temporary folder, which asks.
    auto startUninstaller = [&](LogWatch& copyLog, const std::string& output) {
        LauncherProcess launcher(
            Options(command[0], std::vector<std::string>(command.begin() + 1, command.end())),
            scratch_ / output);
        // The installed launcher exits with 0 once it has handed over. The page is then awaited in
        // the copy's own log.
        const std::optional<int> exit = launcher.WaitExit(kPageMs);
        ASSERT_TRUE(exit && *exit == 0) << launcher.Output();
        ASSERT_TRUE(WaitFor(copyLog, Page(wiz::kPageUninstall), kPageMs));
        ASSERT_TRUE(player_->WaitDialog(kPageMs));
    };

    {
        // Each run gets its own watch on the temporary folder, where the copy writes a log named
        // after itself.
        LogWatch copyLog(temp, ".exe.log");
        startUninstaller(copyLog, "cancel.out");
        // An ASSERT inside the lambda returns only from the lambda, so the test checks for a fatal
        // failure itself.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Click(wiz::kPageUninstall, "cancelUninstall"));
        ASSERT_TRUE(WaitFor(copyLog, Clicked("ID_BTN_CANCEL_UNINSTALL"), kClickMs));
        ASSERT_TRUE(WaitFor(copyLog, "Launcher finished", kPageMs));
        EXPECT_EQ(copyLog.Rest().find("Process Uninstall Started"), std::string::npos);
        // Waiting for the window to go keeps the next run's WaitDialog from finding this window.
        ASSERT_TRUE(player_->Windows().WaitGone(resources_.Common("taskbarCaption"), kPageMs));
    }
    ExpectGameInstalled(installed);
    EXPECT_TRUE(fs::exists(installed / "Launcher.exe"));
    EXPECT_TRUE(fs::exists(installed / "guest.dat"));
    EXPECT_EQ(copiesLeft(), std::vector<std::string>()) << "the copy removes itself either way";

    {
        LogWatch copyLog(temp, ".exe.log");
        startUninstaller(copyLog, "uninstall.out");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Click(wiz::kPageUninstall, "uninstall"));
        ASSERT_TRUE(WaitFor(copyLog, Clicked("ID_BTN_UNINSTALL"), kClickMs));
        // The result line comes before the result page. The checks below run while that page is
        // still open.
        ASSERT_TRUE(WaitFor(copyLog, "Uninstall result: ", kPageMs));
        ASSERT_TRUE(WaitFor(copyLog, Page(wiz::kPageResult), kPageMs));
        EXPECT_FALSE(fs::exists(installed)) << "the installation is still there";
        EXPECT_TRUE(fs::exists(installed.parent_path())) << "only the installation goes";
        // The desktop's own cache of the menu folder (its refresh program rewrites it after every
        // change of links) is the desktop's, not ours; it names nothing of the game any more.
        std::vector<std::string> left = FilesBelow(applications);
        // With the desktop's cache taken out, the menu folder must be empty.
        std::erase(left, "mimeinfo.cache");
        EXPECT_EQ(left, std::vector<std::string>());
        if (fs::exists(applications / "mimeinfo.cache")) {
            EXPECT_EQ(testenv::ReadFileText(applications / "mimeinfo.cache").find("Portable"),
                      std::string::npos);
        }
        ASSERT_TRUE(Click(wiz::kPageResult, "close_uninstall"));
        ASSERT_TRUE(WaitFor(copyLog, "Launcher finished", kPageMs));
    }
    EXPECT_EQ(copiesLeft(), std::vector<std::string>());
}

TEST_F(WizardOnX11, AServerThatCannotBeReachedShowsRetryAndCancelEnds) {
    // Port 0 would mean no free port was found.
    const int port = ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    const fs::path folder = scratch_ / "dl";
    // Builds a launcher whose only server is the closed port. An empty result means it was made.
    const std::string why =
        PublishedGame::MakeLauncher(folder, "http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(why.empty()) << why;

    LogWatch log(folder, ".Launcher.log");
    LauncherProcess launcher(Options(folder / "Launcher"), scratch_ / "launcher.out");
    ASSERT_TRUE(launcher.Started());
    // With every server failed the box asks for a server address; OK without one shows the
    // failure with Retry, which asks the servers again, and Cancel, which ends the run.
    for (const char* answer : {"mbox_retry", "mbox_cancel"}) {
        const std::optional<std::string> text = log.WaitForLine("MessageBox: ", kNetworkMs);
        ASSERT_TRUE(text) << log.Rest();
        // One log line: the box's line breaks are written as codes.
        EXPECT_EQ(text->rfind("Network error\\x0A", 0), 0u) << *text;
        ASSERT_TRUE(WaitFor(log, Page(wiz::kPageMessage), kPageMs));
        ASSERT_TRUE(player_->WaitDialog(kPageMs));
        ASSERT_TRUE(Click(wiz::kPageMessage, "mbox_ok"));
        ASSERT_TRUE(WaitFor(log, Clicked("ID_MBOX_BTN_OK"), kClickMs));
        // The framed title of the second box shows that it is up before the answer is clicked.
        ASSERT_TRUE(WaitFor(log, "|              MessageBox              |", kPageMs));
        ASSERT_TRUE(Click(wiz::kPageMessage, answer));
        ASSERT_TRUE(WaitFor(log,
                            Clicked(std::string(answer) == "mbox_retry" ? "ID_MBOX_BTN_RETRY"
                                                                        : "ID_MBOX_BTN_CANCEL"),
                            kClickMs));
    }
    const std::optional<int> exit = launcher.WaitExit(kPageMs);
    ASSERT_TRUE(exit) << "Cancel did not end the launcher:\n" << log.Rest();
    // Nothing was installed: whoever started it learns so.
    EXPECT_EQ(*exit, 1);

    EXPECT_FALSE(fs::exists(UserFolder()));
    EXPECT_FALSE(fs::exists(StandardFolder()));
    EXPECT_EQ(FilesBelow(Sandbox() / "home"), std::vector<std::string>()) << "no links";
    // Anything beside the launcher other than the launcher itself, CUD.dat and log files counts as
    // written by the failed run.
    for (const std::string& name : FilesBelow(folder))
        EXPECT_TRUE(name == "Launcher" || name == "CUD.dat" ||
                    (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0))
            << name << " was written beside the launcher";
}

TEST_F(WizardOnX11, APlayerWhoCannotBecomeAdministratorIsOfferedAPortableInstall) {
    // Running as another user needs root; without it the test is skipped.
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "running as another user needs root";
    Publish();
    // The player's launcher folder and every system location are the player's.
    const fs::path folder = game_->Launcher().parent_path();
    // The launcher runs as this account. It owns the launcher folder and the sandbox, so it can
    // write its log, its files and the installation.
    const uid_t player = testenv::kNobodyUid;
    ASSERT_EQ(::chown(folder.c_str(), player, player), 0);
    fs::create_directories(Sandbox());
    ASSERT_EQ(::chown(Sandbox().c_str(), player, player), 0);
    // A PATH without the program that asks for the administrator.
    std::string path;
    // Each standard folder that holds pkexec is left out of PATH. If all three hold it, PATH is
    // empty.
    for (const char* entry : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (!fs::exists(fs::path(entry) / "pkexec"))
            path += std::string(path.empty() ? "" : ":") + entry;
    }
    LauncherProcess::Options options = Options(game_->Launcher());
    options.path = path;
    // The command line for the launcher, with its output going into its own folder, which the
    // other account can write.
    const std::string command = LauncherProcess::Command(options, folder / "launcher.out");

    LogWatch log(folder, ".Launcher.log");
    // The lambda runs as `player`. Its value becomes the run's result: -2 if the shell did not
    // start, -3 if it ran over 180 s and was killed, and -4 if no exit code was read.
    testenv::OtherUserProcess run(
        [&] {
            std::optional<plat::ProcessHandle> launcher =
                plat::SpawnProcess(std::vector<std::string>{"/bin/sh", "-c", command});
            if (!launcher)
                return -2;
            if (!launcher->Wait(180000)) {
                launcher->Kill();
                return -3;
            }
            return launcher->ExitCode().value_or(-4);
        },
        player);

    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageTerms), kNetworkMs));
    ASSERT_TRUE(player_->WaitDialog(kPageMs));
    ASSERT_TRUE(Click(wiz::kPageTerms, "agree"));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageFolder), kPageMs));
    ASSERT_TRUE(Click(wiz::kPageFolder, "next"));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageShortcuts), kPageMs));
    ASSERT_TRUE(Click(wiz::kPageShortcuts, "next_icons"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_BTN_NEXT_ICONS"), kClickMs));

    ASSERT_TRUE(WaitFor(
        log, "The administrator cannot be asked: the portable installation is offered\n", kPageMs));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageMessage), kPageMs));
    // Reads the box's text with its line breaks collapsed, so the question can be found whole.
    const std::optional<std::string> box = BoxText(log);
    ASSERT_TRUE(box) << log.Rest();
    EXPECT_NE(box->find("Install it as a portable installation now?"), std::string::npos) << *box;
    ASSERT_TRUE(Click(wiz::kPageMessage, "mbox_yes"));
    ASSERT_TRUE(WaitFor(log, Clicked("ID_MBOX_BTN_YES"), kClickMs));
    const std::optional<std::string> installFolder = log.WaitForLine("Install folder: ", kPageMs);
    ASSERT_TRUE(installFolder) << log.Rest();
    // With no administrator, the folder becomes the player's own.
    EXPECT_EQ(*installFolder, UserFolder().string());
    ASSERT_TRUE(WaitFor(log, "Installation finished .. OK\n", kNetworkMs));
    ASSERT_TRUE(WaitFor(log, Page(wiz::kPageFinish), kPageMs));
    // Searches the whole log: no refused-password box may have appeared at any point.
    EXPECT_EQ(log.Text().find("invalid administrator name or password"), std::string::npos)
        << "the box of a refused password showed";

    ExpectGameInstalled(UserFolder());
    struct stat marker {};
    // stat on the marker both proves the install is portable and gives its owner for the next
    // check.
    ASSERT_EQ(::stat((UserFolder() / "guest.dat").c_str(), &marker), 0) << "not portable";
    EXPECT_EQ(marker.st_uid, player) << "the installation is the player's own";
    EXPECT_FALSE(fs::exists(StandardFolder()));

    ASSERT_TRUE(Click(wiz::kPageFinish, "close"));
    // Waits for the other account's run and takes the code its lambda returned.
    EXPECT_EQ(run.Result(kPageMs), 0) << "the launcher did not end with 0 after Close";
}

}  // namespace
