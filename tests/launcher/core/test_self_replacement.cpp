// The launcher's replacement of itself: the address of the announced launcher, the copy loop, and
// the files written and removed beside the installed launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/self_replacement.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using testenv::ReadFileText;
using testenv::WriteFileText;

// Values are appended in the order LANG, CAMPAIGNID, REFERRED_BY, PROMOCODE, and empty ones are
// skipped. Characters that could split or end a value are percent-escaped, so "a b&c=d" becomes
// "a%20b%26c%3Dd". An existing query is extended with "&", and a fragment such as "#top" is
// dropped before the query is added.
TEST(SelfReplacement, DistributorValuesBecomeEscapedQueryArguments) {
    const struct {
        const char* what;
        std::string path;
        DistributorValues values;
        std::string expected;
    } cases[] = {
        {"no values", "/demo/Launcher.exe", {}, "/demo/Launcher.exe"},
        {"all values",
         "/demo/Launcher.exe",
         {"en", "aff7", "ref9", "SPRING"},
         "/demo/Launcher.exe?LANG=en&CAMPAIGNID=aff7&REFERRED_BY=ref9&PROMOCODE=SPRING"},
        {"empty ones are left out",
         "/L.exe",
         {"", "aff", "", "P"},
         "/L.exe?CAMPAIGNID=aff&PROMOCODE=P"},
        {"characters that would split or end the value",
         "/L.exe",
         {"", "a b&c=d", "x#y?z", "%/+\xC3\xA9"},
         "/L.exe?CAMPAIGNID=a%20b%26c%3Dd&REFERRED_BY=x%23y%3Fz&PROMOCODE=%25%2F%2B%C3%A9"},
        {"an announced query is kept",
         "/L.exe?build=3",
         {"de", "", "", ""},
         "/L.exe?build=3&LANG=de"},
        {"a fragment is not sent", "/L.exe#top", {"de", "", "", ""}, "/L.exe?LANG=de"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddDistributorArguments(c.path, c.values), c.expected) << c.what;
}

// A relative announcement is resolved against the update path "/demo/". A full URL must match the
// scheme, host and port of the selected server, otherwise it is refused with a non-empty reason
// and the path is not checked.
TEST(SelfReplacement, TheLauncherComesFromTheSelectedServerOnly) {
    const std::string server = "http://127.0.0.1:8080/";
    const struct {
        const char* what;
        std::string announced;
        bool accepted;
        std::string path;
    } cases[] = {
        {"none announced", "", true, "/demo/Launcher.exe"},
        {"relative to the update path", "bin/L.exe", true, "/demo/bin/L.exe"},
        {"absolute path", "/other/L.exe", true, "/other/L.exe"},
        {"full URL of the same server", "http://127.0.0.1:8080/x/L.exe", true, "/x/L.exe"},
        {"another port", "http://127.0.0.1:8081/x/L.exe", false, ""},
        {"another host", "http://evil.example/x/L.exe", false, ""},
        {"another scheme", "https://127.0.0.1:8080/x/L.exe", false, ""},
    };
    for (const auto& c : cases) {
        std::string path;
        std::string why;
        EXPECT_EQ(LauncherDownloadPath(c.announced, "/demo/", server, path, why), c.accepted)
            << c.what;
        if (c.accepted)
            EXPECT_EQ(path, c.path) << c.what;
        else
            EXPECT_FALSE(why.empty()) << c.what;
    }
}

// Traced cases: with 100 failures there are 101 attempts, 100 waits of 250 ms and 100 log lines.
// With 101 or 500 failures the loop stops at 101 attempts, still after only 100 waits, and logs
// 101 times.
TEST(SelfReplacement, CopyIsTriedOneHundredAndOneTimesAQuarterSecondApart) {
    const struct {
        int failures;
        bool copied;
        int attempts;
    } cases[] = {
        {0, true, 1}, {1, true, 2}, {100, true, 101}, {101, false, 101}, {500, false, 101}};
    for (const auto& c : cases) {
        int attempts = 0;
        std::vector<std::chrono::milliseconds> waits;
        int logged = 0;
        CopyRetryOptions options;
        options.sleep = [&](std::chrono::milliseconds ms) { waits.push_back(ms); };
        options.log = [&](const std::string&) { ++logged; };
        const bool copied = CopyWithRetries(
            [&](std::string& error) {
                error = "busy";
                // The copy reports success once the attempt count exceeds the planned failures, so
                // with failures 0 the first call succeeds. The error text is set on every call.
                return ++attempts > c.failures;
            },
            options);
        EXPECT_EQ(copied, c.copied) << c.failures;
        EXPECT_EQ(attempts, c.attempts) << c.failures;
        // No wait after the last failure: the copy gives up at once.
        EXPECT_EQ(waits.size(), size_t(std::min(c.failures, 100))) << c.failures;
        for (const auto wait : waits)
            EXPECT_EQ(wait, std::chrono::milliseconds(250));
        // One log line per failed attempt, so the count is capped at the 101 attempts.
        EXPECT_EQ(logged, std::min(c.failures, 101)) << c.failures;
    }
}

// dir_ holds the game folder and, outside it, "precious", the file every planted link points at;
// the tests require it to stay unchanged.
class SelfReplacementFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_ / "game";
        fs::create_directories(folder_);
        WriteFileText(dir_ / "precious", "not the launcher's");
    }
    // symlink_status reads the mode of the entry itself rather than a link's target, and the
    // result is printed in decimal, so 0755 reads "493".
    std::string Mode(const fs::path& path) {
        return std::to_string(unsigned(fs::symlink_status(path).permissions()) & 0777);
    }

    testenv::TempDir dir_;
    fs::path folder_;
};

// Before each write, a symlink to "precious" is planted under the destination name. Both writers
// must leave a regular file holding "new" there and leave the link's target as it was.
TEST_F(SelfReplacementFiles, CopiesAreWrittenBesideAndRenamedNeverThroughALink) {
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    for (const char* name : {"Launcher.tmp.exe", "Launcher.exe"}) {
        SCOPED_TRACE(name);
        fs::remove(folder_ / name);
        fs::create_symlink(dir_ / "precious", folder_ / name);
        std::string error;
        if (std::string(name) == "Launcher.exe") {
            WriteFileText(dir_ / "source", "new");
            EXPECT_TRUE(CopyLauncherOver(dir_ / "source", folder_, error)) << error;
        } else {
            EXPECT_TRUE(WriteLauncherFile(folder_, name, bytes, error)) << error;
        }
        EXPECT_EQ(ReadFileText(dir_ / "precious"), "not the launcher's");
        EXPECT_FALSE(fs::is_symlink(folder_ / name));
        EXPECT_EQ(ReadFileText(folder_ / name), "new");
    }
    // Nothing is left beside them.
    size_t names = 0;
    // Exactly two entries means no temporary file was left beside the two launcher names.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
        ++names;
    EXPECT_EQ(names, 2u);
}

TEST_F(SelfReplacementFiles, TheInstalledLaunchersModeIsKept) {
    const std::vector<uint8_t> bytes = {'x'};
    std::string error;
    // Without an installed launcher the copy must still be startable.
    ASSERT_TRUE(WriteLauncherFile(folder_, "Launcher.tmp.exe", bytes, error)) << error;
    EXPECT_EQ(Mode(folder_ / "Launcher.tmp.exe"), "493");  // 0755
    WriteFileText(folder_ / "Launcher.exe", "old");
    fs::permissions(folder_ / "Launcher.exe", fs::perms(0750));
    ASSERT_TRUE(CopyLauncherOver(folder_ / "Launcher.tmp.exe", folder_, error)) << error;
    EXPECT_EQ(ReadFileText(folder_ / "Launcher.exe"), "x");
    EXPECT_EQ(Mode(folder_ / "Launcher.exe"), "488");  // 0750
}

TEST_F(SelfReplacementFiles, ALauncherWithAnotherNameIsNotReplaced) {
    // A hard link elsewhere would keep the old bytes under another name while this one changed.
    WriteFileText(folder_ / "Launcher.exe", "old");
    // The hard link raises Launcher.exe's link count to two, and the copy is then refused with an
    // error and the old bytes kept.
    fs::create_hard_link(folder_ / "Launcher.exe", dir_ / "elsewhere");
    WriteFileText(dir_ / "source", "new");
    std::string error;
    EXPECT_FALSE(CopyLauncherOver(dir_ / "source", folder_, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFileText(folder_ / "Launcher.exe"), "old");
}

// RemoveStaleCopy deletes a regular Launcher.tmp.exe whether or not it matches "own", and reports
// the match through the out flag. A symlink is left in place.
TEST_F(SelfReplacementFiles, AStaleCopyIsRemovedButNothingElse) {
    WriteFileText(dir_ / "own", "launcher bytes");
    const struct {
        const char* what;
        std::function<void()> plant;
        bool removed;
        bool same;
    } cases[] = {
        {"no copy", [] {}, false, false},
        {"copy of this launcher",
         [&] { WriteFileText(folder_ / "Launcher.tmp.exe", "launcher bytes"); }, true, true},
        {"older copy", [&] { WriteFileText(folder_ / "Launcher.tmp.exe", "older"); }, true, false},
        {"link to another file",
         [&] { fs::create_symlink(dir_ / "precious", folder_ / "Launcher.tmp.exe"); }, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder_ / "Launcher.tmp.exe");
        c.plant();
        // The flag is preset to the opposite of the expected value, so the check passes only if
        // RemoveStaleCopy writes it, including in the cases where nothing is removed.
        bool same = !c.same;
        EXPECT_EQ(RemoveStaleCopy(folder_, dir_ / "own", &same), c.removed);
        EXPECT_EQ(same, c.same);
        // Only a link that was not the launcher's stays.
        EXPECT_EQ(fs::is_symlink(folder_ / "Launcher.tmp.exe"), !c.removed && c.what[0] == 'l');
        // exists on symlink_status tests the link itself, which the previous check's is_symlink
        // already confirms from the other side.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder_ / "Launcher.tmp.exe")),
                  !c.removed && c.what[0] == 'l');
        EXPECT_EQ(ReadFileText(dir_ / "precious"), "not the launcher's");
    }
}

}  // namespace
