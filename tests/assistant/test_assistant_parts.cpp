// The assistant's pieces that need no root: progress pacing, identity, names, the cancel watcher
// and the tree operations.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assistant/assistant_user.h"
#include "assistant/cancel_watcher.h"
#include "assistant/elevated_update_setup.h"
#include "assistant/folder_tree.h"
#include "assistant/launcher_connection.h"
#include "assistant/progress_reporter.h"
#include "assistant/uninstall_entry.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Pacing is measured from the last report that went out, not the last one tried. Traced: 0 is sent
// at 1000; 5 (10 ms later) and 10 (55 ms) are dropped; 15 at 1056 is exactly 56 ms on and goes; 20
// at 1060 is only 4 ms after 15 and is dropped; 25 at 1112 is 56 ms after 15 and goes; the forced
// 100 goes regardless.
TEST(ProgressReporter, StepsCloserThan56MsAreDroppedButZeroAndHundredAlwaysGo) {
    uint64_t now = 1000;
    std::vector<int> sent;
    // The reporter takes a sink for the percentages and a clock; the clock here reads the local
    // `now`, so each step sets the time itself.
    ProgressReporter reporter([&](int percent) { sent.push_back(percent); }, [&] { return now; });
    const struct {
        uint64_t at;
        int percent;
        bool forced;
    } steps[] = {{1000, 0, true},   {1010, 5, false},  {1055, 10, false}, {1056, 15, false},
                 {1060, 20, false}, {1112, 25, false}, {1113, 100, true}};
    for (const auto& step : steps) {
        now = step.at;
        reporter.Report(step.percent, step.forced);
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 15, 25, 100}));

    // The first unforced report goes out at once, whatever the clock says.
    std::vector<int> first;
    ProgressReporter fresh([&](int percent) { first.push_back(percent); }, [] { return 0; });
    fresh.Report(42, false);
    EXPECT_EQ(first, std::vector<int>{42});
}

TEST(TreeProgress, TenFilesStayBetweenOneAndNinetyNineAndNeverRepeat) {
    uint64_t now = 0;
    std::vector<int> sent;
    // The clock moves 100 ms per step, well past the 56 ms gap, so no report is dropped and the
    // expected list shows only how TreeProgress maps steps to percentages.
    ProgressReporter reporter([&](int percent) { sent.push_back(percent); }, [&] { return now; });
    TreeProgress tree(reporter);
    tree.Reset(10);
    for (int i = 0; i < 10; ++i) {
        now += 100;
        tree.Step();
    }
    // Ten steps give tenths, but the sixth gives 59 rather than 60, and the last is 99: a tree
    // never reaches 0 or 100 on its own.
    EXPECT_EQ(sent, (std::vector<int>{10, 20, 30, 40, 50, 59, 69, 79, 89, 99}));
    sent.clear();
    tree.Reset(0);
    tree.Step();
    EXPECT_TRUE(sent.empty()) << "an empty tree reports nothing";
}

TEST(AssistantIdentity, TheElevationToolNamesTheUserOnlyForARootStart) {
    const struct {
        uint32_t real, effective;
        std::optional<std::string> pkexec;
        std::optional<uint32_t> user;
        bool elevated;
    } cases[] = {
        {0, 0, "1000", 1000u, true},      // started by the elevation tool
        {0, 0, std::nullopt, 0u, true},   // root started it directly
        {1000, 1000, "0", 1000u, false},  // a user's own run: the variable means nothing
        {1000, 0, "0", 1000u, true},      // a set-user-id start serves the real user
        {0, 0, "10x", std::nullopt, false}, {0, 0, "", std::nullopt, false},
        {0, 0, "-1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The inputs are the real uid, the effective uid and the elevation tool's variable as
        // text. A root start with a malformed variable ("10x", empty, "-1") yields no identity at
        // all, while a non-root real uid makes the variable irrelevant.
        const auto identity = DetermineAssistantIdentity(c.real, c.effective, c.pkexec);
        // An assert, not an expect, so that a missing identity is never dereferenced below; the
        // message shows the variable or "(unset)".
        ASSERT_EQ(identity.has_value(), c.user.has_value()) << c.pkexec.value_or("(unset)");
        if (identity) {
            EXPECT_EQ(identity->user, *c.user);
            EXPECT_EQ(identity->elevated, c.elevated);
        }
    }
}

TEST(RegistrationNames, SlotsNumberFromTwoAfterTheFirst) {
    EXPECT_EQ(ShortcutName(L"Game", false, 0), L"Game");
    EXPECT_EQ(ShortcutName(L"Game", true, 0), L"Game Portable");
    EXPECT_EQ(ShortcutName(L"Game", false, 3), L"Game (4)");
    EXPECT_EQ(ShortcutName(L"Game", true, 3), L"Game Portable (4)");
    // Display names show slot n as n + 1, but the uninstall key name carries the slot number
    // itself: slot 3 is "Game (4)" yet key "Game 3".
    EXPECT_EQ(UninstallKeyName(L"Game", 3), L"Game 3");
    AssistantRecord record;
    record.fullName = L"Game";
    // Element 0 of the entry values is the display name, numbered the same way as the shortcut.
    EXPECT_EQ(UninstallEntryValues(record, 0)[0].second, L"Game");
    EXPECT_EQ(UninstallEntryValues(record, 3)[0].second, L"Game (4)");
}

// The desktop folder comes from the user's settings; a quote in it must not end the quoted link
// early and turn the rest into arguments of their own.
TEST(RegistrationNames, TheUninstallStringHoldsTheDesktopLinkOnlyWhenItCanBeQuoted) {
    struct Case {
        const wchar_t* desktopFolder;
        const wchar_t* uninstallString;
    } cases[] = {
        {L"/home/u/Desktop",
         L"\"/opt/G/Launcher.exe\" /uninstall \"/home/u/Desktop/G (2).desktop\""},
        {L"/home/u/De\" \"/etc/passwd", L"\"/opt/G/Launcher.exe\" /uninstall"},
        {L"/home/u/\"", L"\"/opt/G/Launcher.exe\" /uninstall"},
    };
    for (const Case& c : cases) {
        AssistantRecord record;
        record.fullName = L"G";
        record.iconName = L"G";
        record.installFolder = L"/opt/G";
        record.launcherName = L"Launcher.exe";
        record.desktopFolder = c.desktopFolder;
        // Element 1 is the uninstall string. Slot 1 names the link "G (2).desktop"; a desktop
        // folder holding a quote anywhere drops the link argument entirely rather than escaping
        // it.
        EXPECT_EQ(UninstallEntryValues(record, 1)[1].second, c.uninstallString)
            << plat::ToUtf8(c.desktopFolder);
    }
}

TEST(LauncherConnection, PipeNameAndSecretForm) {
    // Only the last path component follows the "launcher_" prefix; a bare name is used as it is.
    EXPECT_EQ(LauncherPipeName("/tmp/x/Corvane.Ab3dE9"), "launcher_Corvane.Ab3dE9");
    EXPECT_EQ(LauncherPipeName("Corvane"), "launcher_Corvane");
    const std::string good(64, 'a');
    EXPECT_TRUE(IsWellFormedSecret(good));
    EXPECT_TRUE(
        IsWellFormedSecret("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    // A well-formed secret is exactly 64 lowercase hexadecimal digits: 63 or 65 characters, an
    // uppercase letter, a 'g' or the empty string all fail.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                   std::string(64, 'g'), std::string()})
        EXPECT_FALSE(IsWellFormedSecret(bad)) << bad;
}

TEST(CancelWatcher, OnlyTheValueNineSetsTheFlag) {
    testenv::TempDir temp;
    // The pipe is created under the temporary folder; the setting is cleared at the end so later
    // tests do not inherit it.
    plat::SetRuntimeFolder(temp.path());
    plat::PipeStatus status;
    auto server = plat::PipeServer::Create("launcher_cancel_test", &status);
    ASSERT_TRUE(server);
    auto assistantEnd =
        plat::ConnectPipe("launcher_cancel_test", plat::SameUserPeer(), 1000, &status);
    ASSERT_TRUE(assistantEnd);
    auto launcherEnd = server->Accept(plat::SameUserPeer(), 1000, &status);
    ASSERT_TRUE(launcherEnd);

    std::atomic<bool> cancel{false};
    {
        // The watcher reads the assistant's end by itself; the enclosing block destroys it before
        // the runtime folder is cleared.
        CancelWatcher watcher(*assistantEnd, cancel);
        const std::vector<uint8_t> other = {5, 0, 0, 0}, nine = {9, 0, 0, 0};
        ASSERT_EQ(launcherEnd->Write(other, 1000), plat::PipeStatus::Ok);
        // Gives the watcher time to read the frame of value 5, so the check below really shows
        // that value being ignored.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(cancel);
        ASSERT_EQ(launcherEnd->Write(nine, 1000), plat::PipeStatus::Ok);
        // Polls for at most 200 × 10 ms, two seconds, and stops as soon as the flag is set.
        for (int i = 0; i < 200 && !cancel; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(cancel);
    }
    plat::SetRuntimeFolder({});
}

TEST(FolderTree, DeletingRemovesLinksAsNamesAndKeepsTheNamedFile) {
    testenv::TempDir temp;
    const fs::path outside = temp / "outside";
    fs::create_directories(outside);
    testenv::WriteFileText(outside / "keep.txt", "keep");
    const fs::path tree = temp / "tree";
    fs::create_directories(tree / "a" / "b");
    testenv::WriteFileText(tree / "a" / "b" / "f", "f");
    testenv::WriteFileText(tree / "Launcher", "l");
    testenv::WriteFileText(tree / "x", "x");
    fs::create_symlink(outside, tree / "a" / "to-outside");
    fs::create_symlink(outside / "keep.txt", tree / "Launcher.link");

    plat::FolderHandle folder;
    ASSERT_TRUE(folder.OpenWithoutLinks(tree.string()));
    std::atomic<bool> cancel{false};
    // Three regular files are counted (a/b/f, Launcher, x); neither link is counted, and the one
    // to a folder is not followed.
    EXPECT_EQ(CountTree(folder, cancel), 3);
    ProgressReporter reporter([](int) {}, [] { return 0; });
    TreeProgress progress(reporter);
    // The named file survives and everything else goes, the links as names only, so keep.txt
    // outside is untouched.
    EXPECT_TRUE(DeleteTree(folder, "Launcher", cancel, progress));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Launcher"});
    EXPECT_EQ(testenv::ReadFileText(outside / "keep.txt"), "keep");

    cancel = true;
    // With the flag already set, the call reports an incomplete deletion even with no file to
    // keep, and Launcher is still there.
    EXPECT_FALSE(DeleteTree(folder, "", cancel, progress)) << "a cancelled deletion is incomplete";
    EXPECT_TRUE(fs::exists(tree / "Launcher"));
}

TEST(FolderTree, FoldersAreNeverCreatedOrOpenedThroughALink) {
    testenv::TempDir temp;
    fs::create_directories(temp / "real");
    fs::create_symlink(temp / "real", temp / "link");
    // A path running through a link is refused, and nothing is made at the link's target.
    EXPECT_FALSE(CreateFolderPath((temp / "link" / "game").string()));
    EXPECT_FALSE(fs::exists(temp / "real" / "game"));
    EXPECT_TRUE(CreateFolderPath((temp / "new" / "deep" / "game").string()));
    EXPECT_TRUE(fs::is_directory(temp / "new" / "deep" / "game"));
    plat::FolderHandle handle;
    EXPECT_FALSE(handle.OpenWithoutLinks((temp / "link").string()));
    // A path with a ".." step is refused even though it resolves to a real folder.
    EXPECT_FALSE(handle.OpenWithoutLinks((temp / "new" / ".." / "real").string()));
}

}  // namespace

// Root copies a launcher's program into a standard installation only when the user who asked could
// have read that file: never someone else's private program.
TEST(RequesterCouldRead, OnlyTheOwnersAndEveryonesReadBitsCount) {
    struct Case {
        uint32_t owner, mode, requester;
        bool readable;
    };
    const Case cases[] = {
        {1000, 0755, 1000, true},  {1000, 0400, 1000, true},  {1000, 0040, 1000, false},
        {1000, 0700, 1001, false}, {1000, 0704, 1001, true},  {1000, 0750, 1001, false},
        {0, 0700, 1000, false},    {0, 0755, 1000, true},     {1000, 0000, 0, true},
        {1000, 0300, 1000, false}, {1000, 0003, 1001, false},
    };
    // Only the owner's read bit (for the owner) and everyone's read bit (for others) count; the
    // group bit never does (0040 and 0750 fail), write or execute without read fails (0300), and
    // requester 0 passes even for mode 0000.
    for (const Case& c : cases)
        EXPECT_EQ(RequesterCouldRead(c.owner, c.mode, c.requester), c.readable)
            << "owner " << c.owner << " mode " << std::oct << c.mode << std::dec << " requester "
            << c.requester;
}
