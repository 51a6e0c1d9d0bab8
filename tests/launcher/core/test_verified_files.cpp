// The record of verified files across whole launcher runs: an unchanged installation is not read
// again, while every change a file can go through, a file changed too recently to trust its time
// stamps, a damaged record and an explicit full verification make the launcher read again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/crc32.h"
#include "launcher/update/digest_memory.h"
#include "launcher/update/verified_record.h"
#include "platform/time/boot_identity.h"
#include "platform/time/clock.h"
#include "tests/support/test_env.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::GameFileDigests;
using testenv::LauncherRun;
using testenv::Logged;

// The published build holds three files.
constexpr int kGameFiles = 3;

struct Reading {
    int read = -1;
    int recalled = -1;
};

// The checker's count of the last check in the run.
Reading ReadingOf(const LauncherRun& run) {
    static const std::regex line(
        R"(Checker: (\d+) files read \(\d+ bytes\), (\d+) known unchanged)");
    Reading reading;
    for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), line);
         it != std::sregex_iterator(); ++it) {
        reading.read = std::stoi((*it)[1]);
        reading.recalled = std::stoi((*it)[2]);
    }
    return reading;
}

// Waits until files written now have settled for the record (no test times anything).
void LetFilesSettle() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kSettledNs) +
                                std::chrono::milliseconds(300));
}

class VerifiedFilesRun : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        InstallLauncher({server_->Url("/")});
        published_ = GameFileDigests(source_);
    }

    // An installation whose record vouches for every file: installed, settled, read once.
    void RecordedInstallation() {
        ASSERT_EQ(Run().exitCode, 0);
        LetFilesSettle();
        const LauncherRun recording = Run();
        ASSERT_EQ(ReadingOf(recording).read, kGameFiles) << recording.log;
        ASSERT_TRUE(fs::exists(game_ / kVerifiedFileName));
    }

    fs::path Record() const { return game_ / kVerifiedFileName; }

    // Compared by digest: a failure names sizes and CRCs, not 200 kB of content.
    std::map<std::string, testenv::FileDigest> published_;
};

TEST_F(VerifiedFilesRun, AnUnchangedInstallationIsNotReadAgainAndFilesJustWrittenAreRead) {
    // Right after the install the files changed within the clock's grain of the check: the check
    // reads them but does not record them, so the next start reads them again.
    ASSERT_EQ(Run().exitCode, 0);
    const LauncherRun early = Run();
    EXPECT_EQ(ReadingOf(early).read, kGameFiles) << early.log;
    const LauncherRun next = Run();
    EXPECT_EQ(ReadingOf(next).read, kGameFiles) << next.log;

    LetFilesSettle();
    const LauncherRun recording = Run();
    EXPECT_EQ(ReadingOf(recording).read, kGameFiles) << recording.log;
    const LauncherRun unchanged = Run();
    EXPECT_EQ(ReadingOf(unchanged).read, 0) << unchanged.log;
    EXPECT_EQ(ReadingOf(unchanged).recalled, kGameFiles) << unchanged.log;
    EXPECT_TRUE(Logged(unchanged, "Checker: 0 files read (0 bytes), 3 known unchanged"))
        << unchanged.log;
    EXPECT_EQ(GameFileDigests(game_), published_);

    // A full verification reads everything whatever the record says.
    const LauncherRun full = Run({"--verify-all"});
    EXPECT_EQ(ReadingOf(full).read, kGameFiles) << full.log;
    EXPECT_TRUE(Logged(full, "Checker: full verification asked for; every file is read"))
        << full.log;
}

// The record's own moment counts too: an entry whose file changed within the clock's grain of the
// recording is not trusted, even when its identity is the recorded one.
TEST_F(VerifiedFilesRun, ARecordTakenRightAfterAChangeIsNotTrusted) {
    ASSERT_NO_FATAL_FAILURE(RecordedInstallation());
    CVerifiedRecord old;
    std::string why;
    ASSERT_TRUE(old.Load(game_.string(), why)) << why;
    CVerifiedRecord fresh;
    fresh.SetBuild(old.Build());
    for (const char* name : {"readme.txt", "data/big.pak", "data/levels/one.map"}) {
        const fs::path path = game_ / name;
        // A change of the file's status only: its content stays as recorded.
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::remove);
        plat::FileHandle file;
        plat::FileIdentity identity;
        ASSERT_TRUE(file.Open(path.string(), plat::FileOpen::ReadExisting));
        ASSERT_TRUE(file.Identity(identity));
        const std::string content = testenv::ReadFileText(path);
        fresh.Add(name, identity, Crc32(content.data(), content.size()));
    }
    fresh.Finish();
    ASSERT_TRUE(fresh.Save(game_.string(), why)) << why;
    const LauncherRun run = Run();
    EXPECT_EQ(ReadingOf(run).read, kGameFiles) << run.log;
}

TEST_F(VerifiedFilesRun, EveryChangeOfAFileIsFoundAndRepaired) {
    ASSERT_NO_FATAL_FAILURE(RecordedInstallation());
    const fs::path big = game_ / "data" / "big.pak";
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"same size, new content",
         [&] {
             std::string content = testenv::ReadFileText(big);
             content[100] = static_cast<char>(content[100] + 1);
             testenv::WriteFileText(big, content);
         }},
        {"same size, new content, times restored",
         [&] {
             struct stat before {};
             ASSERT_EQ(stat(big.c_str(), &before), 0);
             std::string content = testenv::ReadFileText(big);
             content[5000] = static_cast<char>(content[5000] + 1);
             testenv::WriteFileText(big, content);
             // As "touch -d" would put them back: the change time moves on all the same.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
             struct stat after {};
             ASSERT_EQ(stat(big.c_str(), &after), 0);
             ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
             ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
             ASSERT_EQ(after.st_size, before.st_size);
         }},
        {"replaced by another file of the same size and times",
         [&] {
             const fs::path other = game_ / "data" / "other.tmp";
             std::string content = testenv::ReadFileText(big);
             content[0] = static_cast<char>(content[0] + 1);
             testenv::WriteFileText(other, content);
             fs::last_write_time(other, fs::last_write_time(big));
             fs::rename(other, big);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_NE(GameFileDigests(game_), published_);
        const LauncherRun repair = Run();
        EXPECT_EQ(ReadingOf(repair).read, 1) << repair.log;
        // Fetched whole or, its package's other files being right, by range.
        EXPECT_TRUE(repair.log.find("filePartReceived: file: ") != std::string::npos ||
                    repair.log.find("Ranged fetch of ") != std::string::npos)
            << repair.log;
        EXPECT_EQ(GameFileDigests(game_), published_);
        // The next case starts again from a recorded installation.
        LetFilesSettle();
        Run();
    }
}

TEST_F(VerifiedFilesRun, ADamagedRecordIsIgnoredWholeAndEveryFileIsRead) {
    ASSERT_NO_FATAL_FAILURE(RecordedInstallation());
    const std::string good = testenv::ReadFileText(Record());
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* why;
    } cases[] = {
        {"a byte changed",
         [&] {
             std::string bytes = good;
             bytes[bytes.size() / 2] ^= 0x20;
             testenv::WriteFileText(Record(), bytes);
         },
         "is damaged (checksum)"},
        {"cut short", [&] { testenv::WriteFileText(Record(), good.substr(0, good.size() - 9)); },
         "is damaged (checksum)"},
        {"empty", [&] { testenv::WriteFileText(Record(), ""); }, "is cut short"},
        {"absurdly large", [&] { fs::resize_file(Record(), kMaxVerifiedRecordBytes + 1); },
         "bytes) is not that of a record"},
        {"missing", [&] { fs::remove(Record()); }, "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const LauncherRun run = Run();
        EXPECT_EQ(ReadingOf(run).read, kGameFiles) << run.log;
        EXPECT_NE(run.log.find(std::string("Checker: ") + kVerifiedFileName), std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find(c.why), std::string::npos) << run.log;
        EXPECT_EQ(GameFileDigests(game_), published_);
        // The run wrote a sound record again.
        const LauncherRun after = Run();
        EXPECT_EQ(ReadingOf(after).read, 0) << after.log;
    }
}

// In a folder an install group shares, another member could write a record vouching for a file
// they changed: a record anyone but this user could have written is not trusted.
TEST_F(VerifiedFilesRun, ARecordAnotherUserCouldHaveWrittenVouchesForNothing) {
    ASSERT_NO_FATAL_FAILURE(RecordedInstallation());
    const fs::path secondName = game_.parent_path() / "record-second-name";
    struct Case {
        const char* what;
        std::function<void()> apply;
        bool needsRoot;
    } cases[] = {
        {"writable by the group",
         [&] { fs::permissions(Record(), fs::perms(0660), fs::perm_options::replace); }, false},
        {"writable by others",
         [&] { fs::permissions(Record(), fs::perms(0606), fs::perm_options::replace); }, false},
        {"a second name elsewhere",
         [&] {
             fs::remove(secondName);
             fs::create_hard_link(Record(), secondName);
         },
         false},
        {"owned by another user",
         [&] {
             const fs::path copy = game_ / "verified.copy";
             fs::copy_file(Record(), copy, fs::copy_options::overwrite_existing);
             ASSERT_EQ(chown(copy.c_str(), 65534, 65534), 0);
             fs::permissions(copy, fs::perms(0644), fs::perm_options::replace);
             fs::rename(copy, Record());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0)
            continue;  // only root can give a file to another user
        c.apply();
        const LauncherRun run = Run();
        EXPECT_EQ(ReadingOf(run).read, kGameFiles) << run.log;
        EXPECT_TRUE(Logged(run, std::string("Checker: ") + kVerifiedFileName +
                                    " could have been written by another user (its owner, links "
                                    "or mode); every file is read"))
            << run.log;
        EXPECT_EQ(GameFileDigests(game_), published_);
        // The run replaced it with a record of its own, trusted again.
        const LauncherRun after = Run();
        EXPECT_EQ(ReadingOf(after).read, 0) << after.log;
    }
    fs::remove(secondName);
}

// The record's header as a record written at `writtenNs` in the boot `boot` would have it (in the
// earlier form, without a boot, for nullopt), its checksum made right again.
void RewriteRecordHeader(const fs::path& record, int64_t writtenNs,
                         const std::optional<std::string>& boot) {
    const std::string bytes = testenv::ReadFileText(record);
    ASSERT_GT(bytes.size(), 21u);
    ASSERT_EQ(bytes.substr(0, 8), "LVRECOR3");
    const size_t rest = 17 + uint8_t(bytes[16]);
    std::string body = boot ? "LVRECOR3" : "LVRECOR2";
    for (int i = 0; i < 8; ++i)
        body += char(uint64_t(writtenNs) >> (8 * i));
    if (boot)
        body += char(boot->size()) + *boot;
    body += bytes.substr(rest, bytes.size() - 4 - rest);
    const uint32_t crc = Crc32(body.data(), body.size());
    for (int i = 0; i < 4; ++i)
        body += char(crc >> (8 * i));
    testenv::WriteFileText(record, body);
}

// A crash or power loss can lose data the kernel had not written back yet while sizes and times
// survive: after the system starts again, files that changed shortly before the record was taken
// are read again, and the record of this boot trusts them again.
TEST_F(VerifiedFilesRun, AfterARestartFilesChangedShortlyBeforeTheRecordAreReadAgain) {
    ASSERT_NO_FATAL_FAILURE(RecordedInstallation());
    const int64_t now = plat::SystemTimeMs() * 1'000'000;
    constexpr int64_t kMinuteNs = 60'000'000'000;
    const int64_t longAfterTheFiles = now + kWrittenBackNs + kMinuteNs;
    struct Case {
        const char* what;
        int64_t writtenNs;
        std::optional<std::string> boot;
        int read;
    } cases[] = {
        {"this boot", now, plat::BootIdentity(), 0},
        {"another boot", now, std::string("4d1c0a7e-another-boot"), kGameFiles},
        {"an unknown boot", now, std::string(), kGameFiles},
        {"the earlier form, without a boot", now, std::nullopt, kGameFiles},
        {"another boot, the files written back long before", longAfterTheFiles,
         std::string("4d1c0a7e-another-boot"), 0},
        // Laptop power settings keep written data 10 minutes before it is due, write it at the
        // next pass 10 minutes later and commit the journal every 10 minutes.
        {"another boot, the files changed 25 minutes before the record", now + 25 * kMinuteNs,
         std::string("4d1c0a7e-another-boot"), kGameFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(RewriteRecordHeader(Record(), c.writtenNs, c.boot));
        const LauncherRun run = Run();
        EXPECT_EQ(ReadingOf(run).read, c.read) << run.log;
        const bool restarted = c.boot != plat::BootIdentity();
        EXPECT_EQ(Logged(run, std::string("Checker: ") + kVerifiedFileName +
                                  " was written before the system last started; files changed "
                                  "shortly before it are read"),
                  restarted)
            << run.log;
        EXPECT_EQ(GameFileDigests(game_), published_);
        const LauncherRun after = Run();
        EXPECT_EQ(ReadingOf(after).read, 0) << after.log;
    }
}

// A new build: only the files whose manifest entry changed are read, and the record is not taken
// for another installed build.
TEST_F(VerifiedFilesRun, ANewBuildReadsNoFileTheRecordKnows) {
    ASSERT_NO_FATAL_FAILURE(RecordedInstallation());
    testenv::WriteFileText(source_ / "readme.txt", "Demo Quest, second edition\n");
    Publish("1.0.1");
    const LauncherRun update = Run();
    // The changed file is known to hold the old build's content: fetched without being read.
    static const std::regex first(R"(Checker: (\d+) files read \(\d+ bytes\), (\d+) known)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(update.log, match, first)) << update.log;
    EXPECT_EQ(match[1], "0") << update.log;
    EXPECT_EQ(match[2], "3") << update.log;
    EXPECT_EQ(GameFileDigests(game_), GameFileDigests(source_));

    // A file whose identity moved is read, whatever the record says of it.
    LetFilesSettle();
    testenv::WriteFileText(source_ / "readme.txt", "Demo Quest, third edition\n");
    testenv::WriteFileText(game_ / "readme.txt", "Demo Quest, third edition\n");
    Publish("1.0.2");
    const LauncherRun ahead = Run();
    ASSERT_TRUE(std::regex_search(ahead.log, match, first)) << ahead.log;
    EXPECT_EQ(match[1], "1") << ahead.log;
    EXPECT_EQ(GameFileDigests(game_), GameFileDigests(source_));

    // An installed manifest the record was not written for: nothing in it is trusted.
    LetFilesSettle();
    Run();
    std::string manifest = testenv::ReadFileText(game_ / "update.xml");
    manifest += "\n";
    testenv::WriteFileText(game_ / "update.xml", manifest);
    const LauncherRun other = Run();
    EXPECT_TRUE(Logged(other, std::string("Checker: ") + kVerifiedFileName +
                                  " was written for another build; every file is read"))
        << other.log;
    EXPECT_EQ(ReadingOf(other).read, kGameFiles) << other.log;
}

}  // namespace
