// stream-editor as the launcher runs it: the real binary in an install-like folder, edits and
// refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Runs the editor with `folder` as its working folder.
testenv::ToolRun RunEditor(const fs::path& folder, const std::vector<std::string>& args) {
    // Each piece goes through testenv::ShellQuote before joining, so arguments holding spaces, a
    // newline ("no\nsuch") or a backslash ("./sub\\b.txt") reach the editor as one argument each.
    // `timeout 60` ends a hung editor instead of the whole test run.
    std::string command = "cd " + testenv::ShellQuote(folder.string()) + " && timeout 60 " +
                          testenv::ShellQuote(testenv::BuiltProgram("stream-editor").string());
    for (const std::string& arg : args)
        command += " " + testenv::ShellQuote(arg);
    return testenv::RunShellCommand(command);
}

// Names may hold slashes, such as "sub/b.txt", so the parent folders are made before each file is
// written.
void WriteFiles(const fs::path& root, const Files& files) {
    for (const auto& [name, text] : files) {
        fs::create_directories((root / name).parent_path());
        testenv::WriteFileText(root / name, text);
    }
}

// Every regular file below root (links left out), by its relative name.
Files ReadFiles(const fs::path& root) {
    // The map is keyed by the path relative to root, so comparing two maps checks both the set of
    // names and every file's text. A leftover temporary or a deleted file makes them differ.
    // is_regular_file follows links, so the !is_symlink test is what keeps a link to a regular
    // file out. The iterator does not descend into linked folders, so a link like "d" adds
    // nothing.
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), root).string()] = testenv::ReadFileText(entry.path());
    return files;
}

// `after` is the whole expected content of the folder, not just the edited files. Any file missing
// from it must not exist after the run.
struct EditCase {
    const char* name;
    Files before;
    std::vector<std::string> args;
    Files after;
};

class StreamEditorEdits : public ::testing::TestWithParam<EditCase> {};

// A successful run must exit 0, print nothing, and leave the folder exactly as `after` says.
TEST_P(StreamEditorEdits, ChangeTheFilesAsTheScriptSays) {
    const EditCase& c = GetParam();
    testenv::TempDir temp;
    WriteFiles(temp.path(), c.before);
    const testenv::ToolRun run = RunEditor(temp.path(), c.args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
    // Also: no temporary is left beside an edited file.
    EXPECT_EQ(ReadFiles(temp.path()), c.after);
}

// Worked cases. In NthAndLater, "2g" leaves the first 'o' and replaces the second onward, giving
// "o000". In EmptyMatchesGlobal, x* matches empty at each of the four positions of "abc", giving
// "-a-b-c-". In the several-files case, commands run in order on each line: "a x" becomes "b x"
// and is then deleted by /x/, while "b" becomes "c". "./sub\\b.txt" must reach sub/b.txt, and
// other.txt, never named, stays as it was. In CarriageReturnsKept, the "\r" is not part of what
// "=.*$" replaces.
const EditCase kEdits[] = {
    {"FixedFirstOnEachLine",
     {{"a.txt", "old old\nold\n"}},
     {"-i", "-e", "s/old/new/", "a.txt"},
     {{"a.txt", "new old\nnew\n"}}},
    {"FixedGlobal",
     {{"a.txt", "old old\nold\n"}},
     {"-i", "-e", "s/old/new/g", "a.txt"},
     {{"a.txt", "new new\nnew\n"}}},
    {"NthMatch", {{"a.txt", "ooo\n"}}, {"s/o/0/2", "a.txt"}, {{"a.txt", "o0o\n"}}},
    {"NthAndLater", {{"a.txt", "oooo\n"}}, {"s/o/0/2g", "a.txt"}, {{"a.txt", "o000\n"}}},
    {"RegexGroupsSwapped",
     {{"c.ini", "key=value\nplain\n"}},
     {"-e", "s/^\\([a-z]*\\)=\\(.*\\)$/\\2=\\1/", "c.ini"},
     {{"c.ini", "value=key\nplain\n"}}},
    {"WholeMatchAndRegexGlobal",
     {{"a.txt", "a1b22\n"}},
     {"s/[0-9][0-9]*/<&>/g", "a.txt"},
     {{"a.txt", "a<1>b<22>\n"}}},
    {"AnchorOnlyAtLineStart", {{"a.txt", "aaa\n"}}, {"s/^a/b/g", "a.txt"}, {{"a.txt", "baa\n"}}},
    {"EmptyMatchesGlobal", {{"a.txt", "abc\n"}}, {"s/x*/-/g", "a.txt"}, {{"a.txt", "-a-b-c-\n"}}},
    {"OtherDelimiterAndEscapedOne",
     {{"a.txt", "/usr/lib a/b\n"}},
     {"-e", "s|/usr|/opt|", "-e", "s/a\\/b/c/", "a.txt"},
     {{"a.txt", "/opt/lib c\n"}}},
    {"NewlineInReplacement", {{"a.txt", "a;b\n"}}, {"s/;/\\n/g", "a.txt"}, {{"a.txt", "a\nb\n"}}},
    {"DeleteByRegex",
     {{"a.txt", "#one\nkeep\n  #two\n#three"}},
     {"/^#/d", "a.txt"},
     {{"a.txt", "keep\n  #two\n"}}},
    {"DeleteByText",
     {{"a.txt", "x=1\ndrop=2\ny=3\n"}},
     {"/drop/d", "a.txt"},
     {{"a.txt", "x=1\ny=3\n"}}},
    {"MissingLastNewlineStaysMissing",
     {{"a.txt", "a\nb"}},
     {"s/b/c/", "a.txt"},
     {{"a.txt", "a\nc"}}},
    {"SeveralCommandsInOrderOnSeveralFiles",
     {{"a.txt", "a x\nb\n"}, {"sub/b.txt", "aa\nx\n"}, {"other.txt", "a\n"}},
     {"-i", "-e", "s/a/b/; /x/d", "-e", "s/b/c/g", "a.txt", "./sub\\b.txt"},
     {{"a.txt", "c\n"}, {"sub/b.txt", "ca\n"}, {"other.txt", "a\n"}}},
    {"CarriageReturnsKept",
     {{"a.ini", "k=old\r\nx=1\r\n"}},
     {"s/=.*$/=new/", "a.ini"},
     {{"a.ini", "k=new\r\nx=new\r\n"}}},
    {"Interval", {{"a.txt", "a aa aaa\n"}}, {"s/a\\{2,3\\}/X/g", "a.txt"}, {{"a.txt", "a X X\n"}}},
    {"UnchangedFileAsItWas", {{"a.txt", "same\n"}}, {"s/zzz/y/", "a.txt"}, {{"a.txt", "same\n"}}},
};

// The case name becomes the parameter part of the test name, so a failure reads as
// Table/StreamEditorEdits.ChangeTheFilesAsTheScriptSays/NthMatch. It must therefore hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StreamEditorEdits, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamEditor, KeepsTheModeOfAnEditedFile) {
    testenv::TempDir temp;
    WriteFiles(temp.path(), {{"run.sh", "echo old\n"}});
    // The odd mode 0750 differs from what a freshly created file would usually get, so an edit
    // that rewrote the file without keeping its mode shows up.
    ASSERT_EQ(::chmod((temp / "run.sh").c_str(), 0750), 0);
    const testenv::ToolRun run = RunEditor(temp.path(), {"-i", "s/old/new/", "run.sh"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(testenv::ReadFileText(temp / "run.sh"), "echo new\n");
    struct stat st {};
    ASSERT_EQ(::stat((temp / "run.sh").c_str(), &st), 0);
    // Masking with 07777 drops the file type bits but keeps the setuid, setgid and sticky bits, so
    // those must stay clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// A regular expression over the longest line it is run on finishes (no stack exhaustion).
TEST(StreamEditor, RegexOverTheLongestLineItTakes) {
    testenv::TempDir temp;
    // 2 * 1024 = 2048 characters is the longest line the regex path takes. RegexLineOverItsBound
    // uses 2049 and expects a refusal. The pattern \(a*\).* matches the whole line, leaving "x\n".
    WriteFiles(temp.path(), {{"a.txt", std::string(2 * 1024, 'a') + "\n"}});
    const testenv::ToolRun run = RunEditor(temp.path(), {"s/\\(a*\\).*/x/", "a.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(testenv::ReadFileText(temp / "a.txt"), "x\n");
}

// In the table, exitCode is 1 where a file is refused and 2 where the script or options are wrong.
// `message` only has to appear somewhere in the output.
struct RefusalCase {
    const char* name;
    // Makes what the case needs in the folder (beside the plain file "f.txt") and in `outside`,
    // a folder beside it.
    std::function<void(const fs::path& folder, const fs::path& outside)> setup;
    // "@" stands for the absolute path of the folder.
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

class StreamEditorRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Both folders start with f.txt holding "a\n", so any "s/a/b/" that got through would change a
// file. Snapshots are taken after setup, so whatever setup made is part of "before".
TEST_P(StreamEditorRefusals, ChangeNothingAndSayWhyInOneLine) {
    const RefusalCase& c = GetParam();
    testenv::TempDir temp;
    const fs::path folder = temp / "install";
    const fs::path outside = temp / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    testenv::WriteFileText(folder / "f.txt", "a\n");
    testenv::WriteFileText(outside / "f.txt", "a\n");
    if (c.setup)
        c.setup(folder, outside);
    const Files folderBefore = ReadFiles(folder);
    const Files outsideBefore = ReadFiles(outside);
    std::vector<std::string> args = c.args;
    // Only a leading "@" is replaced: "@/f.txt" becomes "<temp>/install/f.txt".
    for (std::string& arg : args)
        if (arg.starts_with("@"))
            arg = folder.string() + arg.substr(1);
    const testenv::ToolRun run = RunEditor(folder, args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(run.output.starts_with("stream-editor: ")) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Exactly one newline means a name holding a newline must be shown without it; the last case
    // expects "no?such".
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(ReadFiles(folder), folderBefore);
    EXPECT_EQ(ReadFiles(outside), outsideBefore);
}

// create_symlink makes `name` point at `target`. It throws on failure, which fails the case during
// setup.
void Link(const fs::path& target, const fs::path& name) {
    fs::create_symlink(target, name);
}

const RefusalCase kRefusals[] = {
    {"LinkAsTheFile",
     [](const fs::path& folder, const fs::path& outside) {
         // The link lies in the working folder but points at the outside copy, so an edit through
         // it would change a file outside.
         Link(outside / "f.txt", folder / "l.txt");
     },
     {"s/a/b/", "l.txt"},
     1,
     "l.txt: refused, it is a link"},
    {"FileThroughALinkedFolder",
     [](const fs::path& folder, const fs::path& outside) { Link(outside, folder / "d"); },
     {"s/a/b/", "d/f.txt"},
     1,
     "d is not a real folder"},
    {"ParentFolder", nullptr, {"s/a/b/", "../outside/f.txt"}, 1, "leaves the working folder"},
    {"AbsolutePath", nullptr, {"s/a/b/", "@/f.txt"}, 1, "not relative to the working folder"},
    {"HardLinkedFile",
     [](const fs::path& folder, const fs::path&) {
         // After this, f.txt and g.txt are one file with two names, so the file's link count is 2.
         fs::create_hard_link(folder / "f.txt", folder / "g.txt");
     },
     {"s/a/b/", "g.txt"},
     1,
     "other names"},
    {"NotARegularFile",
     [](const fs::path& folder, const fs::path&) {
         // A fatal ASSERT here returns only from the lambda; the test carries on, but it is
         // already marked failed.
         ASSERT_EQ(::mkfifo((folder / "p").c_str(), 0600), 0);
     },
     {"s/a/b/", "p"},
     1,
     "not a regular file"},
    {"BinaryFile",
     [](const fs::path& folder, const fs::path&) {
         // The explicit length 4 keeps the NUL at index 1, which a C string would cut off.
         testenv::WriteFileBytes(folder / "b.bin", "a\0b\n", 4);
     },
     {"s/a/b/", "b.bin"},
     1,
     "binary"},
    {"MissingFile", nullptr, {"s/a/b/", "gone.txt"}, 1, "gone.txt: no such file"},
    {"FileOverTheSizeBound",
     [](const fs::path& folder, const fs::path&) {
         // 4 * 1024 * 1024 + 1 = 4194305 bytes, one past the 4194304 named in the message.
         testenv::WriteFileText(folder / "big.txt", std::string(4 * 1024 * 1024 + 1, 'a'));
     },
     {"s/a/b/", "big.txt"},
     1,
     "larger than 4194304 bytes"},
    {"ResultOverItsBound",
     [](const fs::path& folder, const fs::path&) {
         // 102400 'a' characters, each replaced by 4096 'x' characters under "g", would give
         // 102400 * 4096 = 419430400 bytes. The input is small, so the bound is checked on the
         // result.
         testenv::WriteFileText(folder / "many.txt", std::string(100 * 1024, 'a') + "\n");
     },
     {"s/a/" + std::string(4096, 'x') + "/g", "many.txt"},
     1,
     "result larger than"},
    {"RegexLineOverItsBound",
     [](const fs::path& folder, const fs::path&) {
         // 2049 characters, one past the line RegexOverTheLongestLineItTakes accepts. Lines are
         // counted from 1.
         testenv::WriteFileText(folder / "long.txt", std::string(2 * 1024 + 1, 'a') + "\n");
     },
     {"s/a*/b/", "long.txt"},
     1,
     "line 1 longer than"},
    // Every name is checked before the first file changes.
    {"BadNameAfterAGoodOne",
     nullptr,
     {"s/a/b/", "f.txt", "../outside/f.txt"},
     1,
     "leaves the working folder"},
    {"UnknownCommand", nullptr, {"y/a/b/", "f.txt"}, 2, "unknown command 'y'"},
    {"UnknownFlag", nullptr, {"s/a/b/p", "f.txt"}, 2, "unknown flag 'p'"},
    {"WriteCommand", nullptr, {"w out.txt", "f.txt"}, 2, "refused command 'w'"},
    {"ExecuteCommand", nullptr, {"e touch x", "f.txt"}, 2, "refused command 'e'"},
    {"ReadCommand", nullptr, {"r ../outside/f.txt", "f.txt"}, 2, "refused command 'r'"},
    {"ReadAfterAddress", nullptr, {"/a/R x", "f.txt"}, 2, "refused command 'R'"},
    {"WriteFlag", nullptr, {"s/a/b/w out.txt", "f.txt"}, 2, "refused flag w"},
    {"ExecuteFlag", nullptr, {"s/a/b/e", "f.txt"}, 2, "refused flag e"},
    {"UnknownOption", nullptr, {"-n", "s/a/b/", "f.txt"}, 2, "unknown option -n"},
    {"BackupSuffix", nullptr, {"-i.bak", "s/a/b/", "f.txt"}, 2, "unknown option -i.bak"},
    {"NoFile", nullptr, {"-e", "s/a/b/"}, 2, "no file"},
    {"UnterminatedSubstitution", nullptr, {"s/a/b", "f.txt"}, 2, "unterminated"},
    {"MalformedRegex", nullptr, {"s/\\(a/b/", "f.txt"}, 2, "not understood"},
    {"MissingGroup", nullptr, {"s/a/\\1/", "f.txt"}, 2, "group \\1"},
    {"OverlongPattern",
     nullptr,
     {"s/" + std::string(1025, 'a') + "/b/", "f.txt"},
     2,
     "pattern longer than 1024"},
    {"ControlCharactersShownInOneLine", nullptr, {"s/a/b/", "no\nsuch"}, 1, "no?such"},
};

INSTANTIATE_TEST_SUITE_P(Table, StreamEditorRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
