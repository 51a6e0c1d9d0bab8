/*
 * Tests plat::ShellOpen by pointing it at a small script opener through SetShellOpenProgram. They
 * check that the target reaches the opener as exactly one unchanged argument, that empty or
 * option-like targets are refused, that a finished opener is collected, and that a missing opener
 * makes the call fail. Each test clears the opener setting before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process/shell.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(ShellOpen, HandsTheTargetOverAsOneUntouchedArgument) {
    testenv::TempDir dir;
    const fs::path record = dir / "args.txt";
    const fs::path opener = dir / "opener";
    // The opener writes the argument count and each argument, ended by '|', to a temporary file
    // and then renames it, so the record only ever appears complete.
    testenv::WriteFileText(opener, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.string() +
                                       ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" +
                                       record.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    plat::SetShellOpenProgram(opener);

    // The ampersand, semicolon, $(...) and quotes would all act if a shell read this text, so a
    // record of "1|" plus the URL shows it arrived as a single untouched argument.
    const std::string url = "http://127.0.0.1:8080/promo?a=1&b=2;touch $(pwned) 'x'";
    ASSERT_TRUE(plat::ShellOpen(url));
    // The opener runs on its own, so this polls up to 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testenv::ReadFileText(record), "1|" + url + "|");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // Nothing that the opener could take for an option, and nothing empty, is handed over.
    EXPECT_FALSE(plat::ShellOpen("--help"));
    EXPECT_FALSE(plat::ShellOpen(""));
    plat::SetShellOpenProgram({});
}

TEST(ShellOpen, TheOpenerIsCollectedWhenItEnds) {
    testenv::TempDir dir;
    const fs::path opener = dir / "opener";
    testenv::WriteFileText(opener, "#!/bin/sh\nsleep 0.1\n");
    fs::permissions(opener, fs::perms::owner_all);
    plat::SetShellOpenProgram(opener);
    ASSERT_TRUE(plat::ShellOpen("http://127.0.0.1/"));
    plat::SetShellOpenProgram({});
    // The opener exits after 0.1 s; this passes only once no child of this process is left.
    EXPECT_TRUE(testenv::WaitUntilNoChildren(5000));
}

TEST(ShellOpen, FailsWhenTheOpenerCannotStart) {
    testenv::TempDir dir;
    plat::SetShellOpenProgram(dir / "no-such-opener");
    // The opener file does not exist, so starting it fails and ShellOpen returns false.
    EXPECT_FALSE(plat::ShellOpen("http://127.0.0.1/"));
    plat::SetShellOpenProgram({});
}

}  // namespace
