// The network log's layout, cut-off, rotation, and the enciphered form read back.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/net/context_log.h"
#include "launcher/net/cypher_log.h"
#include "tests/support/test_env.h"

namespace {

using namespace NetEx;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    return testenv::ReadFileText(path);
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::vector<unsigned char> bytes = testenv::ReadFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(NetLog, TitleLinesAreFilledToTheLineWidth) {
    testenv::TempDir dir;
    CLog log;
    ASSERT_TRUE(log.OpenA((dir / "a.log").string()));
    EXPECT_FALSE(log.OpenA((dir / "b.log").string()));
    ASSERT_EQ(log.TimeStamp().size(), 22u);
    log.WriteTitle("Sending request>");  // 16 characters
    log.WriteTitle(std::string(80, 'T').c_str());
    log.WriteTitle(nullptr);
    log.WriteLabel("Id:   ", "42");
    log.WriteNumber(7);
    log.EndEntry();
    log.Close();
    const std::string text = ReadText(dir / "a.log");
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].size(), 90u);
    EXPECT_EQ(lines[0].substr(0, 18), "Sending request> =");
    // A fill of 52: the blank and 51 "=", then the stamp's own blank.
    EXPECT_EQ(lines[0].substr(16, 53), " " + std::string(51, '=') + " ");
    EXPECT_EQ(lines[1].substr(80, 4), " == ");  // the fill never gets shorter than 3
    EXPECT_EQ(lines[1].size(), 80u + 3u + 22u);
    EXPECT_EQ(lines[2].substr(0, 68), std::string(68, '='));
    EXPECT_EQ(lines[2][68], ' ');
    EXPECT_EQ(lines[3], "Id:   42");
    EXPECT_EQ(lines[4], "7");
    EXPECT_EQ(lines[5], "");
}

TEST(NetLog, LongBlocksAreCutAndFilesRotate) {
    testenv::TempDir dir;
    const std::string path = (dir / "n.log").string();
    CLog log;
    ASSERT_TRUE(log.OpenA(path));
    log.SetLargestBlock(4096);
    const std::string block(10000, 'x');
    log.Write(block.data(), static_cast<uint32_t>(block.size()));
    log.WriteText("after");
    EXPECT_EQ(log.FileSize(), 4096 + 25 + 7);
    ASSERT_TRUE(log.Rotate());
    EXPECT_EQ(log.FileSize(), 0);
    EXPECT_TRUE(log.Rotate());  // an empty file stays
    log.WriteText("second");
    ASSERT_TRUE(log.Rotate());
    log.Close();
    EXPECT_EQ(ReadText(path + ".000"),
              std::string(4096, 'x') + " ...block is too large...after\r\n");
    EXPECT_EQ(ReadText(path + ".001"), "second\r\n");
    EXPECT_EQ(ReadText(path), "");
}

TEST(NetLog, TimeStampsShowCorrectionAndZone) {
    struct Case {
        int64_t correction;
        const char* prefix;
    } cases[] = {
        {0, " ["},
        {500, " [+0]L S["},
        {-90061000, " [+1 d 1 h 1 m 1 s]L S["},
        {90061000, " [-1 d 1 h 1 m 1 s]L S["},
        {(360LL * 86400 + 30 * 86400) * 1000, " [-1 y 1 m]L S["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.correction);
        const std::string stamp = FormatLogTimeStamp(1700000000000, c.correction, "");
        EXPECT_EQ(stamp.substr(0, std::string(c.prefix).size()), c.prefix);
        EXPECT_EQ(stamp.size(), std::string(c.prefix).size() + 20);
    }
    EXPECT_EQ(FormatTimeZone(0), "");
    EXPECT_EQ(FormatTimeZone(-3600), "GMT+1");
    EXPECT_EQ(FormatTimeZone(19800), "GMT-5:30");
    EXPECT_EQ(FormatLogTimeStamp(1700000000000, 0, "GMT+1").substr(0, 8), " [GMT+1 ");
}

TEST(CypherLog, ChunksReadBackAcrossOpeningsAndPlainFilesMoveAside) {
    testenv::TempDir dir;
    const std::string path = (dir / "c.log").string();
    const std::vector<uint8_t> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    testenv::WriteFileText(path, "plain text from an earlier run\r\n");
    std::string expected;
    for (int opening = 0; opening < 2; ++opening) {
        CCypherLog log;
        ASSERT_TRUE(log.OpenEnciphered(path, key.data(), 16, 4096));
        ASSERT_TRUE(log.IsEnciphered());
        log.SetLargestBlock(4096);
        const std::string body = "opening " + std::to_string(opening) + std::string(6000, 'b');
        log.Write(body.data(), static_cast<uint32_t>(body.size()));
        expected += body.substr(0, 4096) + " ...block is too large...";
        log.WriteText("end");
        expected += "end\r\n";
        ASSERT_TRUE(log.Close());
    }
    EXPECT_EQ(ReadText(path + ".000"), "plain text from an earlier run\r\n");
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZCL1");
    // The first chunk's length was filled in by the second opening; the last one is still 0.
    const uint32_t first = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    ASSERT_LT(first, file.size());
    EXPECT_EQ(std::string(file.begin() + first, file.begin() + first + 4), "ZCL1");
    EXPECT_EQ(file[first + 4] | file[first + 5] | file[first + 6] | file[first + 7], 0);
    // The text never appears in clear.
    EXPECT_EQ(std::string(file.begin(), file.end()).find("opening"), std::string::npos);

    std::string text, error;
    ASSERT_TRUE(DecipherNetLog(file, key, text, error)) << error;
    EXPECT_EQ(text, expected);
    std::vector<uint8_t> wrong = key;
    wrong[0] ^= 1;
    EXPECT_FALSE(DecipherNetLog(file, wrong, text, error) && text == expected);
    EXPECT_FALSE(DecipherNetLog({'n', 'o'}, key, text, error));
}

// Each entry is in the file as soon as it is written, flush setting off (the launcher's), so a
// hang or a crash loses nothing written before it.
TEST(NetLog, EachEntryReachesTheSystemAsItIsWritten) {
    testenv::TempDir dir;
    const std::string path = (dir / "w.log").string();
    CLog log;
    ASSERT_TRUE(log.OpenA(path));
    log.SetFlush(false);
    log.WriteTitle("Sending request >>>");
    log.WriteLabel("Path: ", "/update.xml");
    log.EndEntry();
    const std::string text = ReadText(path);
    EXPECT_EQ(text.rfind("Sending request >>>", 0), 0u) << text;
    EXPECT_NE(text.find("Path: /update.xml\r\n\r\n"), std::string::npos) << text;
}

// Whatever someone planted at the log's name is moved aside, never written through; only the
// user's own earlier log is appended to.
TEST(NetLog, APlantedNameIsMovedAsideAndNeverWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& victim)> plant;
        bool appended;  // the earlier file stays in place and is appended to
    };
    const Case cases[] = {
        {"link to another file",
         [](const fs::path& log, const fs::path& victim) { fs::create_symlink(victim, log); },
         false},
        {"link to a missing file",
         [](const fs::path& log, const fs::path& victim) {
             fs::create_symlink(victim.string() + ".new", log);
         },
         false},
        {"second name of another file",
         [](const fs::path& log, const fs::path& victim) { fs::create_hard_link(victim, log); },
         false},
        {"pipe",
         [](const fs::path& log, const fs::path&) { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); },
         false},
        {"own earlier log",
         [](const fs::path& log, const fs::path&) { testenv::WriteFileText(log, "earlier\r\n"); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::TempDir dir;
        const fs::path victim = dir / "victim.txt";
        testenv::WriteFileText(victim, "precious\n");
        const fs::path path = dir / "1.Httx.CLogic thread.log";
        c.plant(path, victim);
        {
            CLog log;
            ASSERT_TRUE(log.OpenA(path.string()));
            log.WriteText("entry");
        }
        EXPECT_EQ(ReadText(victim), "precious\n");
        EXPECT_FALSE(fs::exists(dir / "victim.txt.new"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(ReadText(path), c.appended ? "earlier\r\nentry\r\n" : "entry\r\n");
        EXPECT_EQ(fs::exists(fs::symlink_status(path.string() + ".000")), !c.appended);
    }
}

// A writer that crashed left its chunk without a final block, and the next opening filled in the
// chunk's length: the text is read up to where it stopped, the rest of the file after it, and the
// unfinished chunk is named.
TEST(CypherLog, AChunkLeftByACrashedWriterGivesItsTextAndIsNamed) {
    testenv::TempDir dir;
    const std::string path = (dir / "c.log").string();
    const std::vector<uint8_t> key = {9, 8, 7, 6, 5, 4, 3, 2};
    std::vector<uint8_t> crashed;
    {
        CCypherLog log;
        ASSERT_TRUE(log.OpenEnciphered(path, key.data(), 8, 4096));
        log.WriteText("before the crash");
        log.WriteText(std::string(5000, 'x'));
        // What the disk holds if the process dies now.
        crashed = ReadBytes(path);
    }
    testenv::WriteFileText(path, std::string(crashed.begin(), crashed.end()));
    {
        CCypherLog log;
        ASSERT_TRUE(log.OpenEnciphered(path, key.data(), 8, 4096));
        log.WriteText("next run");
    }
    std::string text, error;
    std::vector<NetLogGap> gaps;
    ASSERT_TRUE(DecipherNetLog(ReadBytes(path), key, text, error, &gaps)) << error;
    EXPECT_EQ(text.rfind("before the crash\r\n" + std::string(5000, 'x'), 0), 0u) << text.size();
    EXPECT_EQ(text.substr(text.size() - 10), "next run\r\n");
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].chunkOffset, 0u);
    EXPECT_EQ(gaps[0].textBytes, text.size() - 10);
    // Cut in the middle of a cipher block too.
    crashed.resize(crashed.size() - 3);
    ASSERT_TRUE(DecipherNetLog(crashed, key, text, error, &gaps)) << error;
    EXPECT_EQ(text.rfind("before the crash\r\n", 0), 0u);
    EXPECT_EQ(gaps.size(), 1u);
}

TEST(CypherLog, WithoutKeyTheFileIsPlain) {
    testenv::TempDir dir;
    CCypherLog log;
    ASSERT_TRUE(log.OpenEnciphered((dir / "p.log").string(), nullptr, 0, 4096));
    EXPECT_FALSE(log.IsEnciphered());
    log.WriteText("visible");
    log.Close();
    EXPECT_EQ(ReadText(dir / "p.log"), "visible\r\n");
}

}  // namespace

namespace {

// A server's Location may carry credentials, be too long to parse, or hold control characters
// that would forge log lines; none of that reaches the log.
TEST(NetLogSecrets, LocationsLoseCredentialsAndControlCharacters) {
    const std::string longPath = "/" + std::string(3000, 'p');
    struct Case {
        std::string in;
        std::string out;
    } urls[] = {
        {"http://user:hunter2@example.com/a?b=1", "http://example.com/a?b=1"},
        {"https://user:hunter2@example.com" + longPath, "https://example.com" + longPath},
        {"http://user:hunter2@example.com/a\r\nSet-Cookie: x",
         "http://example.com/a??Set-Cookie: x"},
        {"/relative/path", "/relative/path"},
    };
    for (const Case& c : urls) {
        SCOPED_TRACE(c.in.substr(0, 60));
        EXPECT_EQ(UrlForLog(c.in), c.out);
    }
    EXPECT_EQ(MaskSecretHeaders("HTTP/1.1 302 Found\r\nLocation: http://u:hunter2@h/x\r\n"
                                "Cookie: a=b\r\nlocation:/plain"),
              "HTTP/1.1 302 Found\r\nLocation: http://h/x\r\nCookie: ***\r\nlocation: /plain");
}

}  // namespace
