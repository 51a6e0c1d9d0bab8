/*
 * Tests the log writer CLogImplW and its helpers. These cover title and value formatting, lines in
 * UTF-8 or UTF-16 with CRLF endings, per-run file names built from a timestamp, and moving earlier
 * logs into dated archive folders. Most tests open a log in a fresh temporary folder through
 * OpenLog and compare the file's bytes with the expected text. As the tests show,
 * ChooseLogFileName creates the file it names, archiving older logs first. Several tests plant
 * symbolic links to check that no log is written through one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Opens the log at path in UTF-8 mode and reads the file back as raw bytes; a failed Open is only
// an EXPECT, so the checks that follow still run.
struct OpenLog {
    explicit OpenLog(const fs::path& path) : path(path) {
        EXPECT_TRUE(log.Open(path.string()));
        log.SetUtf8(true);
    }
    std::string Text() { return testenv::ReadFileText(path); }
    fs::path path;
    CLogImplW log;
};

}  // namespace

TEST(LogTitle, CentresShortTextsAndFramesLongOnes) {
    struct Case {
        size_t length;
        size_t left;   // '=' before the blank, 0 for the framed form
        size_t right;  // '=' after the blank
    };
    // Each line is 80 wide: the text with a blank on either side, padded with '=', any odd
    // remainder on the right. Empty text gives 39+1+0+1+39. Sixteen characters give 31+1+16+1+31,
    // seventeen give 30+1+17+1+31, and seventy-five give 1+1+75+1+2. From 76 characters on, the
    // framed form is used and the line grows past 80.
    const Case cases[] = {{0, 39, 39}, {16, 31, 31}, {17, 30, 31}, {75, 1, 2}};
    for (const Case& c : cases) {
        const std::wstring text(c.length, L'x');
        const std::wstring line = BuildTitleLine(text);
        EXPECT_EQ(line,
                  std::wstring(c.left, L'=') + L" " + text + L" " + std::wstring(c.right, L'='))
            << "length " << c.length;
        EXPECT_EQ(line.size(), 80u) << "length " << c.length;
    }
    for (size_t length : {76u, 120u}) {
        const std::wstring text(length, L'y');
        EXPECT_EQ(BuildTitleLine(text), L"=== " + text + L" ===");
    }
}

TEST(LogTitle, MeasuresInUtf16Units) {
    // One character outside the BMP counts twice, so the frame stays 80 UTF-16 units wide.
    const std::wstring text = L"a\U0001F600b";
    const std::wstring line = BuildTitleLine(text);
    // The a, the surrogate pair and the b make 4 units: 37+1+4+1+37 = 80.
    EXPECT_EQ(line, std::wstring(37, L'=') + L" " + text + L" " + std::wstring(37, L'='));
}

TEST(LogValue, ControlCharactersAreShownInsideTheLine) {
    struct Case {
        std::wstring value;
        std::wstring shown;
    };
    const Case cases[] = {
        {L"/opt/Game \"Ü ✓\" \U0001F600\t\\x", L"/opt/Game \"Ü ✓\" \U0001F600\t\\x"},
        {L"a\nb\r\nc", L"a\\x0Ab\\x0D\\x0Ac"},
        {std::wstring(L"\0\x1B[2J\x7F", 6), L"\\x00\\x1B[2J\\x7F"},
        {L"\x85\x9F\xA0", L"\\x85\\x9F\xA0"},
        {L"x\u2028y\u2029", L"x\\u2028y\\u2029"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ToUtf8(ShowControlCharacters(c.value)), plat::ToUtf8(c.shown));
}

TEST(LogWrite, LineShapesWithCrLf) {
    testenv::TempDir dir;
    OpenLog f(dir / "a.log");
    EXPECT_TRUE(f.log.WriteTitle(L"launcher started", true));
    EXPECT_TRUE(f.log.WriteLine(std::string("Step .. "), false));
    EXPECT_TRUE(f.log.WriteLine(std::string("OK")));
    EXPECT_TRUE(f.log.WriteLine(std::wstring(L"caf\u00e9")));
    EXPECT_TRUE(f.log.WriteSeparator());
    EXPECT_TRUE(f.log.WriteNewLines(2));
    // "Step .. " was written without a line end, so "OK" continues it. The 16-character title pads
    // as 31+1+16+1+31, é is two UTF-8 bytes, and the separator is 80 '='. WriteNewLines(2) then
    // adds two empty lines.
    const std::string expected = std::string(31, '=') + " launcher started " +
                                 std::string(31, '=') + "\r\nStep .. OK\r\ncaf\xc3\xa9\r\n" +
                                 std::string(80, '=') + "\r\n\r\n\r\n";
    EXPECT_EQ(f.Text(), expected);
}

TEST(LogWrite, Utf16ModeWritesRawLittleEndianUnits) {
    testenv::TempDir dir;
    OpenLog f(dir / "w.log");
    f.log.SetUtf8(false);
    EXPECT_TRUE(f.log.WriteLine(std::wstring(L"A\u00e9")));
    // 'A', é, CR and LF are one UTF-16 unit each, two bytes per unit with the low byte first: 8
    // bytes in all.
    const std::string expected("A\0\xe9\0\r\0\n\0", 8);
    EXPECT_EQ(f.Text(), expected);
    // The byte count limits what is written and never reads past the text.
    EXPECT_TRUE(f.log.WriteRaw(2, L"BC"));
    // A count of 1000 over a one-unit text still writes just 2 bytes.
    EXPECT_TRUE(f.log.WriteRaw(1000, L"D"));
    EXPECT_EQ(f.Text(), expected + std::string("B\0D\0", 4));
}

// A text far longer than the pieces it is written in (a whole manifest): of characters of two,
// three and four bytes, so that some fall across a piece's edge, or plain ASCII, which is written
// as it stands. The log holds it exactly as the text converted to wide characters would be held,
// in both encodings; a NUL ends the text either way.
TEST(LogWrite, LongTextsAreWrittenWhole) {
    // Both inputs run past 300 KiB, so each line is written in many pieces.
    std::string wide, ascii;
    // Nine bytes, of which no power of two is a multiple.
    while (wide.size() < 300 * 1024)
        wide += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xae";
    while (ascii.size() < 300 * 1024)
        ascii += "<FILE file=\"data\\f0001.bin\" crc=\"1\"/>\n";
    const struct {
        const char* name;
        std::string text;
        std::string logged;  // in UTF-8, before the line end
    } cases[] = {
        {"multi-byte", wide, wide},
        {"ascii", ascii, ascii},
        {"ascii with a NUL", std::string("before") + '\0' + "after", "before"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        for (const bool utf8 : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (utf8 ? ", utf-8" : ", utf-16"));
            testenv::TempDir dir;
            OpenLog whole(dir / "whole.log");
            whole.log.SetUtf8(utf8);
            OpenLog pieces(dir / "pieces.log");
            pieces.log.SetUtf8(utf8);
            // This log converts the narrow text itself while writing it in pieces; the other log
            // gets text already widened, and the two files must match byte for byte.
            EXPECT_TRUE(pieces.log.WriteLine(c.text));
            EXPECT_TRUE(whole.log.WriteLine(plat::FromUtf8(c.text)));
            EXPECT_EQ(pieces.Text(), whole.Text());
            if (utf8) {
                EXPECT_EQ(pieces.Text(), c.logged + "\r\n");
            }
        }
    }
}

TEST(LogWrite, NewLinesOutsideOneToTenFailAndWriteNothing) {
    testenv::TempDir dir;
    OpenLog f(dir / "n.log");
    for (int count : {0, 11, -1})
        EXPECT_FALSE(f.log.WriteNewLines(count)) << count;
    EXPECT_EQ(f.Text(), "");
    EXPECT_TRUE(f.log.WriteNewLines(1));
    EXPECT_TRUE(f.log.WriteNewLines(10));
    // 1 + 10 = 11 line ends of CR LF, 2 bytes each in UTF-8 mode.
    EXPECT_EQ(f.Text().size(), 22u);
}

TEST(LogWrite, MutedWritesSucceedWithoutGrowingTheFile) {
    testenv::TempDir dir;
    OpenLog f(dir / "m.log");
    EXPECT_TRUE(f.log.SetMuted(true));
    // SetMuted reports whether the state changed, so muting a second time returns false.
    EXPECT_FALSE(f.log.SetMuted(true));  // unchanged
    EXPECT_TRUE(f.log.IsMuted());
    EXPECT_TRUE(f.log.WriteLine(std::string("hidden")));
    EXPECT_TRUE(f.log.WriteTitle(L"hidden", true));
    EXPECT_TRUE(f.log.WriteTimestamp());
    EXPECT_EQ(fs::file_size(f.path), 0u);
    EXPECT_TRUE(f.log.SetMuted(false));
    EXPECT_TRUE(f.log.WriteLine(std::string("shown")));
    EXPECT_EQ(f.Text(), "shown\r\n");
}

TEST(LogWrite, ClosedLogRefusesEveryWrite) {
    CLogImplW log;
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.WriteLine(std::string("x")));
    EXPECT_FALSE(log.WriteTitle(L"x", true));
    EXPECT_FALSE(log.WriteSeparator());
    EXPECT_FALSE(log.WriteTimestamp());
    EXPECT_FALSE(log.WriteNewLines(1));
    EXPECT_FALSE(log.Truncate());
    EXPECT_FALSE(log.Close());
    log.SetMuted(true);
    EXPECT_FALSE(log.WriteLine(std::string("x")));  // closed wins over muted
}

TEST(LogOpen, EmptiesAnExistingFileAndRefusesASecondOpen) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "o.log", "old content");
    CLogImplW log;
    // Open refuses a null name, and it empties an existing file.
    EXPECT_FALSE(log.Open(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(log.Open(plat::FromUtf8((dir / "o.log").string()).c_str()));
    EXPECT_EQ(fs::file_size(dir / "o.log"), 0u);
    // While a log is open, a second Open fails without creating the other file.
    EXPECT_FALSE(log.Open((dir / "other.log").string()));
    EXPECT_FALSE(fs::exists(dir / "other.log"));
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.IsOpen());
    // After Close, opening into a folder that does not exist fails; the folder is not created.
    EXPECT_FALSE(log.Open((dir / "missing" / "x.log").string()));
}

TEST(LogWrite, TimestampFormats) {
    testenv::TempDir dir;
    OpenLog f(dir / "t.log");
    EXPECT_TRUE(f.log.WriteTimestamp());
    EXPECT_TRUE(f.log.WriteTimestampTitle());
    const std::string text = f.Text();
    // WriteTimestamp ends without a line end, so the timestamp title follows on the same line, and
    // only that title ends with CRLF.
    const std::regex shape(
        R"(^\d{1,2}/\d{1,2}/\d{4} -- \d\d:\d\d:\d\d  :=+ \d{1,2}/\d{1,2}/\d{4} -- \d\d:\d\d:\d\d =+\r\n$)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

namespace {

// Every name below starts with the stamp 20240303_140509 built from this time.
const plat::LocalTime kStart{2024, 3, 3, 14, 5, 9};

}  // namespace

TEST(LogFileName, SameSecondGetsSuffixesAndNeverReusesAFile) {
    testenv::TempDir dir;
    const std::string exe = (dir / "Launcher").string();
    // The name is <folder>/<stamp>.<program name>.log. The call creates that file, so a second
    // call in the same second moves on to "_1".
    const std::string first = ChooseLogFileName(exe, kStart);
    EXPECT_EQ(first, (dir / "20240303_140509.Launcher.log").string());
    const std::string second = ChooseLogFileName(exe, kStart);
    EXPECT_EQ(second, (dir / "20240303_140509_1.Launcher.log").string());
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST(LogFileName, AllHundredNamesTakenGivesNoLogAndKeepsFiles) {
    testenv::TempDir dir;
    const std::string exe = (dir / "Launcher").string();
    // The plain name and the suffixes _1 to _99 are the hundred candidates. With all of them
    // present, no name is returned and no file is overwritten.
    for (int i = 0; i < 100; ++i) {
        const std::string name = i == 0 ? "20240303_140509.Launcher.log"
                                        : "20240303_140509_" + std::to_string(i) + ".Launcher.log";
        testenv::WriteFileText(dir / name, "run " + std::to_string(i));
    }
    EXPECT_EQ(ChooseLogFileName(exe, kStart), "");
    EXPECT_EQ(testenv::ReadFileText(dir / "20240303_140509_99.Launcher.log"), "run 99");
    EXPECT_EQ(testenv::ReadFileText(dir / "20240303_140509.Launcher.log"), "run 0");
}

TEST(LogFileName, PathWithoutFolderGetsLogExtension) {
    EXPECT_EQ(ChooseLogFileName("Launcher", kStart), "Launcher.log");
}

TEST(LogFileName, ConcurrentStartsInOneSecondGetDistinctFiles) {
    testenv::TempDir dir;
    const std::string exe = (dir / "Launcher").string();
    constexpr int kThreads = 8;
    std::vector<std::string> names(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { names[i] = ChooseLogFileName(exe, kStart); });
    for (auto& t : threads)
        t.join();
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    EXPECT_EQ(distinct.count(""), 0u);
    // Each run opens its own claimed file; writes of one never land in another's.
    for (const std::string& name : names) {
        CLogImplW log;
        ASSERT_TRUE(log.Open(name));
        log.SetUtf8(true);
        log.WriteLine(name);
    }
    for (const std::string& name : names)
        EXPECT_EQ(testenv::ReadFileText(name), name + "\r\n");
}

TEST(LogArchive, WithoutDatedFolderLogsStay) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "x.log", "x");
    fs::create_directories(dir / "logs" / "not-dated");
    fs::create_directories(dir / "logs" / "20241301_000000.bad");  // month 13
    // With no dated folder that has a valid stamp (one without a date, one with month 13), there
    // is nowhere to move logs. The call still succeeds and x.log stays.
    EXPECT_TRUE(ArchiveOldLogs(dir.path().string() + "/"));
    EXPECT_TRUE(fs::exists(dir / "x.log"));
    testenv::TempDir empty;
    testenv::WriteFileText(empty / "y.log", "y");
    EXPECT_TRUE(ArchiveOldLogs(empty.path().string() + "/"));  // no logs/ at all
    EXPECT_TRUE(fs::exists(empty / "y.log"));
}

// The newest dated folder is 20240102_090000.b. Each moved log gets the prefix "b.", the part of
// that folder's name after the dot.
TEST(LogArchive, MovesIntoNewestDatedFolderWithoutReplacing) {
    testenv::TempDir dir;
    const fs::path older = dir / "logs" / "20240101_101010.a";
    const fs::path newer = dir / "logs" / "20240102_090000.b";
    fs::create_directories(older);
    fs::create_directories(newer);
    testenv::WriteFileText(newer / "b.x.log", "taken");
    testenv::WriteFileText(dir / "x.log", "new x");
    testenv::WriteFileText(dir / "20240303_140509.Launcher.log", "run");
    testenv::WriteFileText(dir / "notes.txt", "stays");
    fs::create_directories(dir / "folder.log");

    EXPECT_TRUE(ArchiveOldLogs(dir.path().string() + "/"));

    EXPECT_EQ(testenv::ReadFileText(newer / "b.x.log"), "taken");
    // b.x.log was already taken, so the moved file gets the first free "(1)" name instead of
    // replacing it.
    EXPECT_EQ(testenv::ReadFileText(newer / "b.x(1).log"), "new x");
    EXPECT_EQ(testenv::ReadFileText(newer / "b.20240303_140509.Launcher.log"), "run");
    EXPECT_FALSE(fs::exists(dir / "x.log"));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    // Only files whose names end in .log move: notes.txt and the folder named folder.log stay, and
    // the older dated folder receives nothing.
    EXPECT_TRUE(fs::is_directory(dir / "folder.log"));
    EXPECT_TRUE(fs::is_empty(older));
}

TEST(LogArchive, FileWithAllTargetsTakenStaysInPlace) {
    testenv::TempDir dir;
    const fs::path dated = dir / "logs" / "20240102_090000.b";
    fs::create_directories(dated);
    testenv::WriteFileText(dated / "b.x.log", "0");
    for (int i = 1; i < 100; ++i)
        testenv::WriteFileText(dated / ("b.x(" + std::to_string(i) + ").log"), "old");
    testenv::WriteFileText(dir / "x.log", "current");
    // b.x.log and b.x(1).log to b.x(99).log are all taken, so x.log stays in place. The archive
    // still reports success, and no candidate is overwritten.
    EXPECT_TRUE(ArchiveOldLogs(dir.path().string() + "/"));
    EXPECT_EQ(testenv::ReadFileText(dir / "x.log"), "current");
    EXPECT_EQ(testenv::ReadFileText(dated / "b.x(99).log"), "old");
}

TEST(LogArchive, ChoosingTheNameArchivesEarlierRunsFirst) {
    testenv::TempDir dir;
    fs::create_directories(dir / "logs" / "20240102_090000.b");
    testenv::WriteFileText(dir / "20240303_140509.Launcher.log", "earlier run");
    const std::string name = ChooseLogFileName((dir / "Launcher").string(), kStart);
    // The earlier run's file moved away, so this run takes the plain name and the old text is kept.
    EXPECT_EQ(name, (dir / "20240303_140509.Launcher.log").string());
    EXPECT_EQ(testenv::ReadFileText(dir / "logs" / "20240102_090000.b" /
                                    "b.20240303_140509.Launcher.log"),
              "earlier run");
}

TEST(LogArchive, NewestFolderIsJudgedInTwoSecondSteps) {
    struct Case {
        std::vector<std::string> folders;
        std::string chosen;
    };
    // Steps begin at even seconds: 00 and 01 share a step, as do 02 and 03, while 00 against 02
    // lets the newer folder win. 23:59:59 and the next day's 00:00:00 fall in different steps, so
    // the newer y wins even though the lower name would have won a tie.
    const Case cases[] = {
        // One second apart is a tie, which the lower name wins whatever the listing order.
        {{"20240102_090001.b", "20240102_090000.a"}, "20240102_090000.a"},
        {{"20240102_090003.a", "20240102_090002.b"}, "20240102_090002.b"},
        {{"20240102_090000.a", "20240102_090002.b"}, "20240102_090002.b"},
        {{"20231231_235959.z", "20240101_000000.y"}, "20240101_000000.y"},
    };
    for (const Case& c : cases) {
        testenv::TempDir dir;
        for (const std::string& folder : c.folders)
            fs::create_directories(dir / "logs" / folder);
        testenv::WriteFileText(dir / "x.log", "x");
        EXPECT_TRUE(ArchiveOldLogs(dir.path().string() + "/"));
        // The moved file's name starts with the part of the chosen folder's name after its last
        // dot.
        const std::string suffix = c.chosen.substr(c.chosen.rfind('.') + 1);
        EXPECT_TRUE(fs::exists(dir / "logs" / c.chosen / (suffix + ".x.log"))) << c.chosen;
        EXPECT_FALSE(fs::exists(dir / "x.log")) << c.chosen;
    }
}

namespace {

// Another user's private file that a planted link points at.
struct Victim {
    // Writes a file that only its owner may read and write. ExpectUntouched checks both its text
    // and its mode, so neither a write nor a permission change reached it through a link.
    explicit Victim(const fs::path& path) : path(path) {
        testenv::WriteFileText(path, "private");
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    void ExpectUntouched() const {
        EXPECT_EQ(testenv::ReadFileText(path), "private");
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::path path;
};

}  // namespace

TEST(LogFileName, ALinkSwappedInAfterTheClaimIsNeverWrittenThrough) {
    testenv::TempDir dir;
    Victim victim(dir / "victim");
    plat::FileHandle claimed;
    // Given a handle pointer, ChooseLogFileName hands back the file it created, still open, so the
    // log need not open the name again.
    const std::string name = ChooseLogFileName((dir / "Launcher").string(), kStart, &claimed);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(claimed.IsValid());
    // Between the claim and the first write, the claimed name is moved aside and a link to the
    // victim takes its place.
    fs::rename(name, dir / "claimed.aside");
    fs::create_symlink(victim.path, name);

    CLogImplW byName;
    EXPECT_FALSE(byName.Open(name));  // a link is never opened as a log
    CLogImplW log;
    // The log is written through the claimed handle, so the text lands in the file now named
    // claimed.aside and never in the link's target.
    ASSERT_TRUE(log.Open(std::move(claimed)));
    log.SetUtf8(true);
    EXPECT_TRUE(log.WriteLine("Launcher finished"));
    log.Close();
    victim.ExpectUntouched();
    EXPECT_EQ(testenv::ReadFileText(dir / "claimed.aside"), "Launcher finished\r\n");
}

TEST(LogArchive, LinkedFoldersAreNeverWrittenInto) {
    struct Case {
        const char* what;
        bool linkLogsFolder;  // else the newest dated folder is a link
    };
    for (const Case c : {Case{"dated folder", false}, Case{"logs folder", true}}) {
        testenv::TempDir dir;
        testenv::TempDir elsewhere;  // another user's folder
        const fs::path real = dir / "logs" / "20240101_000000.a";
        if (c.linkLogsFolder) {
            fs::create_directories(elsewhere / "20240101_000000.a");
            fs::create_symlink(elsewhere.path(), dir / "logs");
        } else {
            fs::create_directories(real);
            fs::create_symlink(elsewhere.path(), dir / "logs" / "20991231_235958.z");
        }
        testenv::WriteFileText(dir / "x.log", "x");
        ArchiveOldLogs(dir.path().string() + "/");
        size_t planted = 0;
        for ([[maybe_unused]] auto& e : fs::recursive_directory_iterator(elsewhere.path()))
            ++planted;
        // planted counts the entries in the other user's folder. When the logs folder is linked
        // there, that folder holds only the dated folder made for it; otherwise it must stay
        // empty.
        EXPECT_EQ(planted, c.linkLogsFolder ? 1u : 0u) << c.what;
        if (c.linkLogsFolder) {
            // With the logs folder linked away there is no archive folder to use, so x.log stays
            // where it is.
            EXPECT_TRUE(fs::exists(dir / "x.log")) << c.what;
        } else {
            // The link is no archive folder: the newest real one receives the file.
            EXPECT_EQ(testenv::ReadFileText(real / "a.x.log"), "x") << c.what;
        }
    }
}
