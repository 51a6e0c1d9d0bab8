// Whole launcher runs that fetch only the changed files of a package by range: a repaired or
// updated file costs its own entry, not the package, and a server that ignores ranges, answers
// another range or serves another package under the same name makes the launcher fall back to
// the whole package; every run ends with the published files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "platform/registry.h"
#include "tests/support/crc_forge.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::GameFiles;
using testenv::LauncherRun;
using testenv::ReadFileText;
using testenv::TestServer;
using testenv::WriteFileText;

uint32_t Le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char(v >> (8 * i));
}

// The same ZIP with its entries' records in reverse order: the same size, the same directory
// entries, but every entry elsewhere (a package rebuilt under the same name).
std::string ReversedZip(const std::string& zip) {
    const size_t end = zip.size() - 22;
    const size_t count = Le16(zip, end + 10);
    const size_t directorySize = Le32(zip, end + 12);
    const size_t directory = end - directorySize;
    std::vector<size_t> records, starts;
    for (size_t at = directory, i = 0; i < count; ++i) {
        records.push_back(at);
        starts.push_back(Le32(zip, at + 42));
        at += 46 + Le16(zip, at + 28) + Le16(zip, at + 30) + Le16(zip, at + 32);
    }
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return starts[a] > starts[b]; });
    std::vector<size_t> sorted(starts);
    sorted.push_back(directory);
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    std::string tail = zip.substr(directory);
    for (size_t i : order) {
        const size_t next = *std::upper_bound(sorted.begin(), sorted.end(), starts[i]);
        Put32(tail, records[i] - directory + 42, uint32_t(out.size()));
        out += zip.substr(starts[i], next - starts[i]);
    }
    return out + tail;
}

// The body bytes the server sent for requests whose line holds `text`.
uint64_t BytesServed(const std::string& log, const std::string& text) {
    static const std::regex body(R"( body=(\d+))");
    uint64_t total = 0;
    size_t start = 0;
    while (start < log.size()) {
        size_t stop = log.find('\n', start);
        if (stop == std::string::npos)
            stop = log.size();
        const std::string line = log.substr(start, stop - start);
        std::smatch match;
        if (line.find(text) != std::string::npos && std::regex_search(line, match, body))
            total += std::stoull(match[1]);
        start = stop + 1;
    }
    return total;
}

class RangedFetchRun : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        // Most of the package is a file that nothing changes and that does not compress.
        WriteFileText(source_ / "data" / "noise.bin", testenv::RandomBytes(1536 * 1024, 9));
        for (const char* name : {"small1.txt", "small2.txt", "small3.txt"})
            WriteFileText(source_ / "data" / name, std::string("first ") + name + "\n");
        Publish("1.0.1");
        ASSERT_FALSE(HasFatalFailure());
        Serve({});
        const LauncherRun install = Run();
        ASSERT_EQ(GameFiles(game_), GameFiles(source_)) << install.log;
    }

    void Serve(const std::vector<std::string>& rules) {
        server_.reset();
        server_ = std::make_unique<TestServer>(dir_ / "www", nullptr, rules);
        ASSERT_TRUE(server_->Started());
        fs::remove(game_ / "CUD.dat");
        InstallLauncher({server_->Url("/")});
    }

    // The package of the data folder that the current build names: the one holding the noise
    // (an earlier build's package stays beside it).
    fs::path DataPackage() const {
        fs::path largest;
        for (const auto& entry : fs::directory_iterator(dir_ / "www" / "demoquest"))
            if (entry.path().filename().string().starts_with("data-") &&
                (largest.empty() || entry.file_size() > fs::file_size(largest)))
                largest = entry.path();
        return largest;
    }

    // One byte of the big file flipped and a small file removed: two entries to heal.
    void Damage() {
        std::string big = ReadFileText(game_ / "data" / "big.pak");
        big[100000] = char(big[100000] ^ 0x5A);
        WriteFileText(game_ / "data" / "big.pak", big);
        fs::remove(game_ / "data" / "small2.txt");
    }
};

TEST_F(RangedFetchRun, ARepairFetchesOnlyTheDamagedEntriesAndEveryBadServerFallsBackToTheWhole) {
    const fs::path package = DataPackage();
    ASSERT_FALSE(package.empty());
    const uint64_t packageSize = fs::file_size(package);
    const std::string name = package.filename().string();
    WriteFileText(dir_ / "www" / "demoquest" / "reordered.zip", ReversedZip(ReadFileText(package)));
    ASSERT_EQ(fs::file_size(dir_ / "www" / "demoquest" / "reordered.zip"), packageSize);
    struct Case {
        const char* what;
        std::vector<std::string> rules;
        bool ranged;  // the repair is done by range, without the whole package
    };
    const Case cases[] = {
        {"ranges honoured", {}, true},
        {"ranges ignored", {name + ",1,norange=1"}, false},
        {"another range answered", {name + ",1,shift=7"}, false},
        {"the directory of another package under the same name",
         {name + ",1,from=demoquest/reordered.zip"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Damage();
        Serve(c.rules);
        const LauncherRun run = Run();
        EXPECT_EQ(GameFiles(game_), GameFiles(source_)) << run.log;
        const std::string log = server_->RequestLog();
        const uint64_t served = BytesServed(log, name);
        if (c.ranged) {
            EXPECT_NE(run.log.find("Ranged fetch of " + name + ": 2 file(s)"), std::string::npos)
                << run.log;
            // The directory and two entries, far below the package (1.5 MiB of noise).
            EXPECT_LT(served, packageSize / 8) << log;
        } else {
            EXPECT_NE(run.log.find("Ranged fetch of " + name + " gave up"), std::string::npos)
                << run.log;
            EXPECT_GE(served, packageSize) << log;
        }
    }
}

TEST_F(RangedFetchRun, AnUpdateOfThreeSmallFilesFetchesTheirEntries) {
    for (const char* name : {"small1.txt", "small2.txt", "small3.txt"})
        WriteFileText(source_ / "data" / name, std::string("second ") + name + "\n");
    Publish("1.0.2");
    ASSERT_FALSE(HasFatalFailure());
    Serve({});
    const LauncherRun run = Run();
    EXPECT_EQ(GameFiles(game_), GameFiles(source_)) << run.log;
    EXPECT_NE(run.log.find(": 3 file(s) from "), std::string::npos) << run.log;
    const uint64_t served = BytesServed(server_->RequestLog(), "/demoquest/data-");
    EXPECT_LT(served, 128u * 1024) << server_->RequestLog();
}

// A signed build: each file fetched by range must match the signed manifest's SHA-256, since the
// package's own digest cannot be checked on a part of it.
class SignedRangedFetchRun : public RangedFetchRun {
protected:
    void SetUp() override {
        RangedFetchRun::SetUp();
        if (HasFatalFailure())
            return;
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, sandbox_ / "registry" / "user");
        const fs::path pem = dir_ / "studio.pem";
        const testenv::ToolRun made = testenv::RunShellCommand(
            "{ " + testenv::ShellQuote(testenv::BuiltProgram("publisher").string()) +
            " --generate-key " + testenv::ShellQuote(pem.string()) + " 2>/dev/null; }");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Publish("1.0.2", {"--sign", pem.string()});
        ASSERT_FALSE(HasFatalFailure());
        Serve({});
        const testenv::ToolRun filled = testenv::RunBuiltTool(
            "resource-tool", {"fill", (game_ / "Launcher.exe").string(), "UPDATE_KEYS",
                              made.output.substr(0, made.output.find('\n'))});
        ASSERT_EQ(filled.exitCode, 0) << filled.output;
        const LauncherRun signedRun = Run();
        ASSERT_EQ(GameFiles(game_), GameFiles(source_)) << signedRun.log;
    }
    void TearDown() override {
        plat::SetRegistryLocation(plat::RegRoot::CurrentUser, {});
        RangedFetchRun::TearDown();
    }
};

TEST_F(SignedRangedFetchRun, EachFetchedFileMustMatchItsSignedDigest) {
    const fs::path package = DataPackage();
    const std::string name = package.filename().string();
    Damage();
    const LauncherRun repair = Run();
    EXPECT_EQ(GameFiles(game_), GameFiles(source_)) << repair.log;
    EXPECT_NE(repair.log.find("Ranged fetch of " + name + ": 2 file(s)"), std::string::npos)
        << repair.log;

    // The served package's copy of the noise changed without changing its CRC-32 (it is stored,
    // so its bytes lie in the package as they are): the directory and the entry's CRC agree with
    // the manifest, only the signed SHA-256 tells.
    const std::string noise = ReadFileText(source_ / "data" / "noise.bin");
    std::vector<uint8_t> zip = testenv::ReadFileBytes(package);
    const std::string zipText(zip.begin(), zip.end());
    const size_t at = zipText.find(noise.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> forged(zip.begin() + std::ptrdiff_t(at),
                                zip.begin() + std::ptrdiff_t(at + noise.size()));
    forged[5000] ^= 0x5A;
    testenv::ForceCrc32(forged, 4996, Crc32(noise.data(), noise.size()));
    ASSERT_EQ(Crc32(forged.data(), forged.size()), Crc32(noise.data(), noise.size()));
    std::copy(forged.begin(), forged.end(), zip.begin() + std::ptrdiff_t(at));
    testenv::WriteFileBytes(package, zip.data(), zip.size());

    std::string damaged = noise;
    damaged[10] = char(damaged[10] ^ 1);
    WriteFileText(game_ / "data" / "noise.bin", damaged);
    const LauncherRun refused = Run();
    EXPECT_NE(refused.log.find("Ranged fetch of " + name + " gave up"), std::string::npos)
        << refused.log;
    // Neither by range nor whole does the forged file get in.
    const std::string now = ReadFileText(game_ / "data" / "noise.bin");
    EXPECT_NE(now, std::string(forged.begin(), forged.end()));
    EXPECT_EQ(now, damaged);
}

}  // namespace
