// The launcher's runner of its stream editor: the argument splitting, the carried program, and
// running it (the real editor or stand-ins) from a private temporary folder with a time limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/update/stream_editor.h"
#include "platform/resources.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// One row of the splitting table: the argument text as the launcher holds it and the vector
// SplitEditorArguments must give; name becomes the test's name through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct SplitCase {
    const char* name;
    const char* text;
    std::vector<std::string> arguments;
};

class StreamEditorSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StreamEditorSplit, GivesTheArgumentVector) {
    EXPECT_EQ(SplitEditorArguments(GetParam().text), GetParam().arguments);
}

const SplitCase kSplits[] = {
    {"InPlaceWithScript",
     "-i -e \"s/old/new/g\" data/config.ini",
     {"-i", "-e", "s/old/new/g", "data/config.ini"}},
    {"QuotesKeepBlanks", "\"s/a b/c\td/\"  \"my file.ini\"", {"s/a b/c\td/", "my file.ini"}},
    {"TabsAndRunsOfBlanksSeparate", "a\t\tb   c", {"a", "b", "c"}},
    {"EscapedQuote", "s/\\\"/'/ f", {"s/\"/'/", "f"}},
    {"BackslashesBeforeAQuoteHalve", "\"a\\\\\" b", {"a\\", "b"}},
    {"OtherBackslashesStay", "s/\\\\./x/ a\\b", {"s/\\\\./x/", "a\\b"}},
    {"NoShellMeaning", "$HOME *.ini a;b `x` >out", {"$HOME", "*.ini", "a;b", "`x`", ">out"}},
    {"Empty", "   ", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, StreamEditorSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Copies the built program's bytes from unsigned char into uint8_t, so they compare directly with
// what StreamEditorFromArchive returns.
std::vector<uint8_t> BuiltEditor() {
    const std::vector<unsigned char> bytes =
        testenv::ReadFileBytes(testenv::BuiltProgram("stream-editor"));
    return {bytes.begin(), bytes.end()};
}

// Each test gets its own temporary folder holding an install folder, whose name has a blank so
// quoting is exercised, and the root the runner extracts the editor into.
class StreamEditorRun : public ::testing::Test {
protected:
    StreamEditorRun() {
        fs::create_directories(install_);
        fs::create_directories(tempRoot_);
    }

    // Wraps the program bytes with tempRoot_ and the time limit, runs them against the install
    // folder, and appends each reported line plus a newline to log_, which the tests then search
    // for the runner's messages.
    bool Run(std::vector<uint8_t> program, const std::string& arguments,
             uint32_t timeLimitMs = kStreamEditorTimeLimitMs) {
        StreamEditorProgram editor{std::move(program), tempRoot_.string(), timeLimitMs};
        return RunStreamEditorProgram(editor, install_.string(), arguments,
                                      [this](const std::string& line) { log_ += line + "\n"; });
    }

    // Nothing of the run stays in the temporary folder.
    void ExpectTempEmpty() { EXPECT_TRUE(fs::is_empty(tempRoot_)) << log_; }

    // temp_ must be declared before install_ and tempRoot_, because their initializers use it and
    // members are initialized in declaration order.
    testenv::TempDir temp_;
    fs::path install_ = temp_ / "Game Folder";
    fs::path tempRoot_ = temp_ / "tmp";
    std::string log_;
};

TEST_F(StreamEditorRun, EditsFilesOfTheInstallFolder) {
    testenv::WriteFileText(install_ / "data" / "my config.ini", "server=old\nold=1\n");
    EXPECT_TRUE(Run(BuiltEditor(), "-i -e \"s/old/new/g\" \"data/my config.ini\"")) << log_;
    EXPECT_EQ(testenv::ReadFileText(install_ / "data" / "my config.ini"), "server=new\nnew=1\n");
    EXPECT_NE(log_.find("done"), std::string::npos) << log_;
    ExpectTempEmpty();
}

TEST_F(StreamEditorRun, ReportsTheEditorsLineWhenItRefuses) {
    testenv::WriteFileText(install_ / "a.txt", "a\n");
    // The w command would write a file; the built editor refuses it with status 2, and no file
    // named stolen may appear.
    EXPECT_FALSE(Run(BuiltEditor(), "-e \"w stolen\" a.txt"));
    EXPECT_NE(log_.find("failed (status 2): stream-editor: refused command 'w'"), std::string::npos)
        << log_;
    EXPECT_FALSE(fs::exists(install_ / "stolen"));
    ExpectTempEmpty();
}

TEST_F(StreamEditorRun, StopsAnEditorThatHangs) {
    const auto start = std::chrono::steady_clock::now();
    // The shell script writes one line to standard error and then sleeps 60 s; the 300 ms limit
    // must stop it, and the 10 s bound shows the runner did not wait for the sleep.
    EXPECT_FALSE(Run(Bytes("#!/bin/sh\necho waiting >&2\nexec sleep 60\n"), "x", 300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(log_.find("stopped after the time limit of 300 ms: waiting"), std::string::npos)
        << log_;
    ExpectTempEmpty();
}

// A stand-in that tells where it ran from, in what folder, and how its own folder was made.
TEST_F(StreamEditorRun, RunsFromAPrivateFolderThatGoesAfterwards) {
    // The script writes its own path, the octal mode of its folder and each argument on its own
    // line to where.txt in its working folder, which the test then finds in install_.
    const std::string standIn =
        "#!/bin/sh\n"
        "printf '%s\\n%s\\n' \"$0\" \"$(stat -c %a \"$(dirname \"$0\")\")\" > where.txt\n"
        "printf '%s\\n' \"$@\" >> where.txt\n"
        "exit 0\n";
    ASSERT_TRUE(Run(Bytes(standIn), "-i \"two words\" $HOME")) << log_;
    const std::string where = testenv::ReadFileText(install_ / "where.txt");
    const std::string program = where.substr(0, where.find('\n'));
    // The program must sit at tempRoot_/<private folder>/sed.exe with folder mode 700, get $HOME
    // literally, and be gone after the run.
    EXPECT_EQ(fs::path(program).parent_path().parent_path(), tempRoot_) << where;
    EXPECT_EQ(fs::path(program).filename(), "sed.exe");
    EXPECT_EQ(where.substr(program.size()), "\n700\n-i\ntwo words\n$HOME\n");
    EXPECT_FALSE(fs::exists(program));
    ExpectTempEmpty();
}

// More than a pipe holds: the editor is never blocked on its standard error, and the log keeps a
// bounded part of it.
TEST_F(StreamEditorRun, ReadsAChattyEditorWithoutKeepingAllOfIt) {
    // One MiB of x goes to standard error, more than a pipe buffers; the run must end well inside
    // its 10 s limit, and the log keeps under 2000 bytes of it.
    EXPECT_TRUE(
        Run(Bytes("#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' x >&2\nexit 0\n"), "x", 10000))
        << log_.substr(0, 200);
    EXPECT_EQ(log_.find("time limit"), std::string::npos);
    EXPECT_NE(log_.find("done: xxxx"), std::string::npos) << log_.substr(0, 200);
    EXPECT_LT(log_.size(), 2000u);
    ExpectTempEmpty();
}

// Three failures share log_: a non-zero status, arguments that split to nothing, and empty program
// bytes that cannot be extracted.
TEST_F(StreamEditorRun, FailsOnANonZeroStatusOrNothingToRun) {
    EXPECT_FALSE(Run(Bytes("#!/bin/sh\nexit 3\n"), "x"));
    EXPECT_NE(log_.find("failed (status 3)"), std::string::npos) << log_;
    EXPECT_FALSE(Run(Bytes("#!/bin/sh\nexit 0\n"), "   "));
    EXPECT_NE(log_.find("no arguments"), std::string::npos) << log_;
    EXPECT_FALSE(Run({}, "x"));
    EXPECT_NE(log_.find("cannot extract"), std::string::npos) << log_;
    ExpectTempEmpty();
}

TEST(StreamEditorResource, TheLauncherCarriesTheBuiltEditorAsSedExe) {
    std::unique_ptr<plat::ResourceFile> launcher =
        plat::ResourceFile::Open(testenv::BuiltProgram("Launcher"));
    ASSERT_TRUE(launcher);
    // The launcher's SED resource 131 holds an archive that must yield exactly the built editor's
    // bytes; bytes that are not an archive yield an empty vector.
    const std::vector<uint8_t>* archive = launcher->Find("SED", 131);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(StreamEditorFromArchive(*archive), BuiltEditor());
    EXPECT_TRUE(StreamEditorFromArchive(Bytes("not an archive")).empty());
}

// The test program carries no resources: the runner says so instead of running anything.
TEST(StreamEditorResource, WithoutTheResourceNothingRuns) {
    testenv::TempDir install;
    std::string log;
    // RunStreamEditor looks for the editor in the running test program, which carries none, so it
    // must fail and log that.
    EXPECT_FALSE(RunStreamEditor(install.path().string(), "s/a/b/ f",
                                 [&](const std::string& line) { log += line; }));
    EXPECT_NE(log.find("carries no sed.exe"), std::string::npos) << log;
}

}  // namespace
