#include <gtest/gtest.h>

#include <string>

#include "platform/os_info.h"
#include "tests/support/test_env.h"

TEST(OsInfo, DescriptionFromFacts) {
    const std::string debian =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
        "GNU/Linux\"\nVERSION_ID=\"12\"\n";
    const std::string noPretty = "NAME=Fedora\nVERSION='39 (Workstation Edition)'\n";
    // Control characters would break the log line; they are dropped.
    const std::string injected = "PRETTY_NAME=\"Evil\rOS\x1b[0m\"\n";
    struct Case {
        const std::string* osRelease;
        const char* kernel;
        const char* machine;
        const wchar_t* description;
        bool is64Bit;
        unsigned major, minor;
    };
    const Case cases[] = {
        {&debian, "6.1.0-18-amd64", "x86_64",
         L"Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64), 64-bit", true, 6, 1},
        {&debian, "5.10.0", "i686", L"Debian GNU/Linux 12 (bookworm) (Linux 5.10.0), 32-bit", false,
         5, 10},
        {&noPretty, "6.5.6-300.fc39.aarch64", "aarch64",
         L"Fedora 39 (Workstation Edition) (Linux 6.5.6-300.fc39.aarch64), 64-bit", true, 6, 5},
        {nullptr, "4.19.0", "armv7l", L"Linux (Linux 4.19.0), 32-bit", false, 4, 19},
        {&debian, "6.6.0", "unknownarch", L"Debian GNU/Linux 12 (bookworm) (Linux 6.6.0)", false, 6,
         6},
        {&injected, "6.1.0", "x86_64", L"EvilOS[0m (Linux 6.1.0), 64-bit", true, 6, 1},
    };
    for (const Case& c : cases) {
        plat::OsInfo info;
        EXPECT_TRUE(plat::DescribeOsFrom(info, c.osRelease, c.kernel, c.machine)) << c.kernel;
        EXPECT_EQ(info.description, c.description);
        EXPECT_EQ(info.is64Bit, c.is64Bit) << c.machine;
        EXPECT_EQ(info.majorVersion, c.major) << c.kernel;
        EXPECT_EQ(info.minorVersion, c.minor) << c.kernel;
    }
}

TEST(OsInfo, UnknownWhenTheKernelCannotBeRead) {
    plat::OsInfo info;
    info.description = L"stale";
    info.is64Bit = true;
    EXPECT_FALSE(plat::DescribeOsFrom(info, nullptr, "", "x86_64"));
    EXPECT_EQ(info.description, L"Unknown operating system");
    EXPECT_FALSE(info.is64Bit);
}

TEST(OsInfo, ReadsTheGivenOsReleaseFileAndTheRunningKernel) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "os-release", "ID=test\nPRETTY_NAME='Test OS 1.0'\n");
    plat::OsInfo info;
    ASSERT_TRUE(plat::DescribeOs(info, (dir / "os-release").string()));
    const std::wstring expectedStart = L"Test OS 1.0 (Linux ";
    EXPECT_EQ(info.description.substr(0, expectedStart.size()), expectedStart);
    // A 64-bit build can only run on a 64-bit machine.
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(info.is64Bit);
    }

    plat::OsInfo missing;
    ASSERT_TRUE(plat::DescribeOs(missing, (dir / "absent").string()));
    EXPECT_EQ(missing.description.substr(0, 13), L"Linux (Linux ");

    plat::OsInfo real;
    EXPECT_TRUE(plat::DescribeOs(real));
    EXPECT_NE(real.description, L"Unknown operating system");
    EXPECT_GT(real.majorVersion, 0u);
}
