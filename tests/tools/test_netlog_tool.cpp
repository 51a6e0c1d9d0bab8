// netlog-tool deciphers what the enciphered network log wrote, and refuses bad input clearly.
#include <gtest/gtest.h>

#include "launcher/net/cypher_log.h"
#include "platform/process/process.h"
#include "tests/support/test_env.h"

namespace {

// Runs the built netlog-tool with the given arguments and returns its exit code. It returns -1
// when the process cannot start, does not finish within the wait, or reports no exit code, so a
// hung or missing tool never matches the expected codes 0 to 3.
int RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testenv::BuiltProgram("netlog-tool").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::optional<plat::ProcessHandle> process = plat::SpawnProcess(argv);
    if (!process || !process->Wait(30000))
        return -1;
    return process->ExitCode().value_or(-1);
}

TEST(NetlogTool, DeciphersALogAndRejectsBadInput) {
    testenv::TempDir dir;
    const std::string log = (dir / "7.Httx.Context1.log").string();
    // The same eight bytes appear as the hex argument "deadbeef01020304" that the tool is given
    // below.
    const uint8_t key[] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
    {
        // The writer lives in an inner scope so that its life ends before the tool reads the file.
        NetEx::CCypherLog writer;
        ASSERT_TRUE(writer.OpenEnciphered(log, key, sizeof key, 4096));
        writer.WriteTitle("Creating context");
        writer.WriteLabel("Id:   ", "1");
        writer.EndEntry();
    }
    const std::string out = (dir / "out.txt").string();
    ASSERT_EQ(RunTool({"decipher", log, "deadbeef01020304", out}), 0);
    const std::string text = testenv::ReadFileText(out);
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the title followed by " =".
    EXPECT_EQ(text.rfind("Creating context =", 0), 0u);
    // The label line is framed by CRLF, and an empty line closes the entry.
    EXPECT_NE(text.find("\r\nId:   1\r\n\r\n"), std::string::npos);

    // A writer that never finished its chunk: the text it holds, with exit code 3.
    const std::string unfinished = (dir / "unfinished.log").string();
    {
        NetEx::CCypherLog writer;
        ASSERT_TRUE(writer.OpenEnciphered(unfinished, key, sizeof key, 4096));
        writer.WriteText("written before the end");
        // The copy is taken while the writer is still alive, so it holds only what was on disk
        // before the writer ended.
        testenv::WriteFileText(dir / "copy.log", testenv::ReadFileText(unfinished));
    }
    ASSERT_EQ(RunTool({"decipher", (dir / "copy.log").string(), "deadbeef01020304", out}), 3);
    // The cipher holds back the last bytes of a block until the block is full.
    EXPECT_EQ(testenv::ReadFileText(out).rfind("written before the", 0), 0u);

    // Each case pairs a label for the failure trace with its arguments and exit code. A bad key or
    // an absent file gives 1; an unreadable hex key or an unknown command gives 2.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"wrong key", {"decipher", log, "00adbeef01020304", out}, 1},
        {"key not hex", {"decipher", log, "xyz", out}, 2},
        {"missing file", {"decipher", (dir / "none").string(), "00", out}, 1},
        {"no command", {"list", log, "00"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunTool(c.args), c.exitCode);
    }
}

}  // namespace
