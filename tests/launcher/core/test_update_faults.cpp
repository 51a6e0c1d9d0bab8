// Whole launcher runs against a server that breaks its answers, a package that tries to write
// outside the installation, a launcher killed in the middle of its work and a disk that fills up:
// each run must end with the published files or a clear failure, never with damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/archive/rar_writer.h"
#include "common/crc32.h"
#include "tests/support/random_bytes.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::GameFiles;
using testenv::LauncherRun;
using testenv::Logged;
using testenv::TestServer;

constexpr const char* kPackagePaths = "/demoquest/data-";
constexpr const char* kManifestPath = "/demoquest/update.rxml";

// Polls `done` every few milliseconds for at most `ms`.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The size of the largest part file in `tmp`, or empty when there is none.
std::optional<uint64_t> PartFileSize(const fs::path& tmp) {
    std::error_code ec;
    std::optional<uint64_t> largest;
    for (const auto& entry : fs::directory_iterator(tmp, ec))
        if (entry.is_regular_file(ec))
            largest = std::max(largest.value_or(0), uint64_t(entry.file_size(ec)));
    return largest;
}

// The game's files in `folder`, without the part files of the launcher.
std::map<std::string, std::string> InstalledFiles(const fs::path& folder) {
    auto files = GameFiles(folder);
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("tmp/"); });
    return files;
}

// Each file of `now` holds the content it had in `before` or the one in `after`: nothing was left
// half written.
void ExpectOldOrNew(const std::map<std::string, std::string>& now,
                    const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    for (const auto& [name, content] : now) {
        if (name.ends_with(".tmp"))
            continue;  // a temporary of the killed run, never the file itself
        const auto old = before.find(name);
        const auto fresh = after.find(name);
        const bool good = (old != before.end() && old->second == content) ||
                          (fresh != after.end() && fresh->second == content);
        EXPECT_TRUE(good) << name << " holds " << content.size() << " bytes of neither version";
    }
    for (const auto& [name, content] : before)
        EXPECT_TRUE(now.count(name)) << name << " was removed";
}

class UpdateFaults : public testenv::UpdateCycleProcess {
protected:
    fs::path Www() const { return dir_ / "www"; }

    // A new server of the same folder that breaks the answers named by `rules` (test-server
    // --fault-rule), and the launcher filled with its URL, then those of `more`.
    void Serve(const std::vector<std::string>& rules, const std::vector<std::string>& more = {}) {
        server_.reset();
        server_ = std::make_unique<TestServer>(Www(), nullptr, rules);
        ASSERT_TRUE(server_->Started());
        std::vector<std::string> urls{server_->Url("/")};
        urls.insert(urls.end(), more.begin(), more.end());
        // The server list that an earlier run saved would name the old server first.
        fs::remove(game_ / "CUD.dat");
        InstallLauncher(urls);
    }

    // Installs the published build with a run that nothing disturbs.
    void InstallCleanly() {
        const LauncherRun run = Run();
        ASSERT_EQ(GameFiles(game_), GameFiles(source_)) << run.err << run.log;
    }

    // The files of the first build.
    void WriteFirstBuild() {
        testenv::WriteFileText(source_ / "readme.txt", "Demo Quest\n");
        testenv::WriteFileText(source_ / "data" / "levels" / "one.map", std::string(5000, 'm'));
        testenv::WriteFileText(source_ / "data" / "big.pak", std::string(200000, 'o'));
    }

    // Changes every published file, so that a new build replaces each of them.
    void ChangeEveryFile(size_t bigSize) {
        testenv::WriteFileText(source_ / "readme.txt", "Demo Quest 2\n");
        testenv::WriteFileText(source_ / "data" / "levels" / "one.map", std::string(7000, 'n'));
        testenv::WriteFileText(source_ / "data" / "big.pak", testenv::RandomBytes(bigSize, 2));
    }

    // The server was asked for a package from byte `from` on.
    bool PackageAskedFrom(uint64_t from) const {
        const std::string log = server_->RequestLog();
        const std::string range = " range=bytes=" + std::to_string(from) + "-";
        for (size_t at = log.find(range); at != std::string::npos; at = log.find(range, at + 1)) {
            const size_t start = log.rfind('\n', at) + 1;
            if (log.substr(start, at - start).find(kPackagePaths) != std::string::npos)
                return true;
        }
        return false;
    }
};

// A connection closed in the middle of a package leaves its bytes in the part file; a later run
// asks only for the rest and ends with the published files.
TEST_F(UpdateFaults, ClosedConnectionResumesFromThePartFile) {
    testenv::WriteFileText(source_ / "data" / "big.pak", testenv::RandomBytes(400000, 1));
    ASSERT_NO_FATAL_FAILURE(Publish("1.0.1"));
    // The first answer breaks off, then the server is down for maintenance: the run fails.
    ASSERT_NO_FATAL_FAILURE(Serve({std::string(kPackagePaths) + ",1,close=150000",
                                   std::string(kPackagePaths) + ",0,status=503"}));
    const LauncherRun broken = Run({"--headless"});
    EXPECT_EQ(broken.exitCode, 1) << broken.err;
    const std::optional<uint64_t> held = PartFileSize(game_ / "tmp");
    ASSERT_TRUE(held) << broken.log;
    EXPECT_GT(*held, 0u);
    EXPECT_LE(*held, 150000u);
    EXPECT_FALSE(fs::exists(game_ / "data" / "big.pak"));

    ASSERT_NO_FATAL_FAILURE(Serve({}));
    const LauncherRun resumed = Run();
    EXPECT_EQ(GameFiles(game_), GameFiles(source_)) << resumed.err << resumed.log;
    EXPECT_TRUE(PackageAskedFrom(*held)) << server_->RequestLog();
}

// SIGKILL in the middle of the download and in the middle of the unpacking: the files already
// installed keep their old or get their new content, and the next run resumes from the part file
// and ends with the new build.
TEST_F(UpdateFaults, KilledRunResumesAndLeavesNoHalfWrittenFile) {
    struct Case {
        const char* what;
        size_t bigSize;
        // What the slow server does to the package, and when the run is killed.
        std::string rule;
        std::function<bool()> killNow;
        bool downloadResumes;
    };
    const fs::path tmp = game_ / "tmp";
    const Case cases[] = {
        // Killed once the first block of the answer is in the part file.
        {"mid-download", 12000000, std::string(kPackagePaths) + ",0,rate=3000000",
         [&] { return PartFileSize(tmp).value_or(0) > 1000000; }, true},
        {"mid-unpack", 60000000, "",
         [&] {
             // The package is whole and the unpacker writes its first entry.
             for (const auto& entry : fs::directory_iterator(game_ / "data"))
                 if (entry.path().extension() == ".tmp")
                     return true;
             return false;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_);
        fs::create_directories(game_);
        testenv::WriteFileText(game_ / "guest.dat", "");
        WriteFirstBuild();
        ASSERT_NO_FATAL_FAILURE(Publish("1.0.0"));
        ASSERT_NO_FATAL_FAILURE(Serve({}));
        ASSERT_NO_FATAL_FAILURE(InstallCleanly());
        const auto before = GameFiles(game_);

        ChangeEveryFile(c.bigSize);
        ASSERT_NO_FATAL_FAILURE(Publish("2.0.0"));
        const auto after = GameFiles(source_);
        ASSERT_NO_FATAL_FAILURE(
            Serve(c.rule.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.rule}));
        auto killed = Start();
        ASSERT_TRUE(killed);
        const bool reached = WaitFor(c.killNow, 60000);
        killed->Kill();
        ASSERT_TRUE(killed->Wait(10000));
        ASSERT_TRUE(reached) << Collect(*killed).log;
        ExpectOldOrNew(InstalledFiles(game_), before, after);
        const std::optional<uint64_t> held = PartFileSize(tmp);
        ASSERT_TRUE(held);

        ASSERT_NO_FATAL_FAILURE(Serve({}));
        const LauncherRun resumed = Run();
        EXPECT_EQ(GameFiles(game_), after) << resumed.err << resumed.log;
        if (c.downloadResumes) {
            EXPECT_TRUE(PackageAskedFrom(*held)) << server_->RequestLog();
        } else {
            // The whole package was on disk: nothing is asked of the server again.
            EXPECT_EQ(server_->RequestLog().find(kPackagePaths), std::string::npos)
                << server_->RequestLog();
            EXPECT_NE(resumed.log.find("  .. from tmp file: "), std::string::npos) << resumed.log;
        }
    }
}

// 503 answers, answers that never come and a server that sends a few bytes an answer make the
// launcher move to the next server, which completes the installation.
TEST_F(UpdateFaults, MaintenanceAndTimeOutsFailOverToTheNextServer) {
    // A package that takes a few bytes an answer thousands of answers.
    testenv::WriteFileText(source_ / "data" / "big.pak", testenv::RandomBytes(400000, 7));
    ASSERT_NO_FATAL_FAILURE(Publish("1.0.1"));
    TestServer spare(Www());
    ASSERT_TRUE(spare.Started());
    const struct {
        const char* what;
        std::string rule;
        std::string errorLine;
    } cases[] = {
        {"manifest under maintenance", std::string(kManifestPath) + ",0,status=503",
         "  .. Http error code: 503"},
        {"package under maintenance", std::string(kPackagePaths) + ",0,status=503",
         "  .. Http error code: 503"},
        {"manifest never answered", std::string(kManifestPath) + ",0,delay=30000",
         "  .. System error code: 12002, The operation timed out"},
        {"package sent 100 bytes an answer", std::string(kPackagePaths) + ",0,close=100",
         "  .. Http error code: 206"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_);
        fs::create_directories(game_);
        testenv::WriteFileText(game_ / "guest.dat", "");
        ASSERT_NO_FATAL_FAILURE(Serve({c.rule}, {spare.Url("/")}));
        const LauncherRun run = Run();
        EXPECT_EQ(GameFiles(game_), GameFiles(source_)) << run.err << run.log;
        EXPECT_TRUE(Logged(run, "attempts run out")) << run.log;
        EXPECT_NE(run.log.find(c.errorLine), std::string::npos) << run.log;
    }
    // The spare server was asked for the manifest and for the packages.
    EXPECT_TRUE(spare.WaitForLogLine(kManifestPath, 2));
    EXPECT_TRUE(spare.WaitForLogLine(kPackagePaths, 3));
}

// A manifest listing a package of no bytes (no archive is that small) ends the run naming it and
// the server as the cause, instead of an unpacker error about an invalid package.
TEST_F(UpdateFaults, AnEmptyPackageIsNamedAsTheServersFault) {
    const fs::path www = dir_ / "broken";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<update modification=\"1\" clientVersion=\"1.0.0\">\n"
        "<PACK type=\"full\" file=\"empty.rar\" crc=\"0\" size=\"0\">\n"
        "<FILE file=\"readme.txt\" crc=\"1\" size=\"5\"/>\n</PACK>\n</update>\n";
    std::vector<uint8_t> manifest;
    ASSERT_TRUE(WriteStoredRar(
        {{"update.xml", std::vector<uint8_t>(xml.begin(), xml.end()), false}}, manifest));
    fs::create_directories(www / "demoquest");
    testenv::WriteFileText(www / "demoquest" / "empty.rar", "");
    testenv::WriteFileBytes(www / "demoquest" / "update.rxml", manifest.data(), manifest.size());
    server_ = std::make_unique<TestServer>(www);
    ASSERT_TRUE(server_->Started());
    InstallLauncher({server_->Url("/")});
    const LauncherRun run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.err.find("package empty.rar with a size of 0 bytes"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(game_ / "update.xml"));
}

// A package whose entries name places outside the installation is refused, and nothing outside
// the folder is written.
TEST_F(UpdateFaults, HostileEntryNamesAreRefused) {
    const fs::path outside = dir_ / "outside";
    const struct {
        const char* what;
        std::string entry;
        bool plantLink;  // data is a link to the outside folder
        const char* reason;
    } cases[] = {
        {"parent folder", "..\\outside\\escaped.txt", false, "is refused"},
        {"deep parent folder", "data\\..\\..\\outside\\escaped.txt", false, "is refused"},
        {"absolute path", (outside / "absolute.txt").string(), false, "is refused"},
        {"through a planted link", "data\\linked.txt", true,
         "Cannot create file: linked.txt System error code: 40"},
    };
    const fs::path www = dir_ / "hostile";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::remove_all(game_);
        fs::create_directories(game_);
        testenv::WriteFileText(game_ / "guest.dat", "");
        if (c.plantLink)
            fs::create_directory_symlink(outside, game_ / "data");

        // A package of one hostile entry, and a manifest that describes it truly.
        const std::string content = "written outside\n";
        std::vector<uint8_t> package;
        ASSERT_TRUE(WriteStoredRar(
            {{c.entry, std::vector<uint8_t>(content.begin(), content.end()), false}}, package));
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<update modification=\"1\" clientVersion=\"1.0.0\">\n"
            "<PACK type=\"full\" file=\"hostile.rar\" crc=\"" +
            std::to_string(Crc32(package.data(), package.size())) + "\" size=\"" +
            std::to_string(package.size()) + "\">\n<FILE file=\"readme.txt\" crc=\"" +
            std::to_string(Crc32(content.data(), content.size())) + "\" size=\"" +
            std::to_string(content.size()) + "\"/>\n</PACK>\n</update>\n";
        std::vector<uint8_t> manifest;
        ASSERT_TRUE(WriteStoredRar(
            {{"update.xml", std::vector<uint8_t>(xml.begin(), xml.end()), false}}, manifest));
        fs::create_directories(www / "demoquest");
        testenv::WriteFileBytes(www / "demoquest" / "hostile.rar", package.data(), package.size());
        testenv::WriteFileBytes(www / "demoquest" / "update.rxml", manifest.data(),
                                manifest.size());
        server_ = std::make_unique<TestServer>(www);
        ASSERT_TRUE(server_->Started());
        InstallLauncher({server_->Url("/")});

        const LauncherRun run = Run({"--headless"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err << run.log;
        EXPECT_TRUE(fs::is_empty(outside)) << run.log;
        EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
    }
}

// An update that does not fit on the disk fails with a one-line reason, and the installed build
// stays as it was.
TEST_F(UpdateFaults, FullDiskFailsAndKeepsThePreviousInstallation) {
    const uint64_t launcherSize = fs::file_size(testenv::BuiltProgram("Launcher"));
    constexpr size_t kBigSize = 8 << 20;
    const struct {
        const char* what;
        uint64_t freeBytes;  // left once the old build is installed
        const char* reason;
    } cases[] = {
        {"no room for the download", kBigSize / 2, "Insufficient disk space"},
        // The part file stays beside the unpacked file until the update is done: room for one of
        // them is not enough.
        {"no room for the part file beside the unpacked file", kBigSize + kBigSize / 2,
         "Insufficient disk space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFirstBuild();
        ASSERT_NO_FATAL_FAILURE(Publish("1.0.0"));
        ASSERT_NO_FATAL_FAILURE(Serve({}));
        const fs::path disk = dir_ / "disk";
        // The resource tool writes a second copy of the launcher before it replaces the first.
        testenv::SmallFileSystem small(disk, 2 * launcherSize + 3 * kBigSize);
        if (!small.Mounted())
            GTEST_SKIP() << small.Why();
        game_ = disk / "game";
        fs::create_directories(game_);
        testenv::WriteFileText(game_ / "guest.dat", "");
        InstallLauncher({server_->Url("/")});
        ASSERT_NO_FATAL_FAILURE(InstallCleanly());
        const auto before = GameFiles(game_);

        ChangeEveryFile(kBigSize);
        ASSERT_NO_FATAL_FAILURE(Publish("2.0.0"));
        // Ballast beside the installation leaves the room the case asks for.
        const uint64_t available = fs::space(disk).available;
        ASSERT_GT(available, c.freeBytes);
        testenv::WriteFileText(disk / "ballast", std::string(available - c.freeBytes, 'b'));

        const LauncherRun run = Run({"--headless"});
        EXPECT_EQ(run.exitCode, 1) << run.log;
        ASSERT_FALSE(run.err.empty()) << run.log;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(InstalledFiles(game_), before) << run.err;
        game_ = dir_ / "game";
    }
}

}  // namespace
