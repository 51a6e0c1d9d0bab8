/*
 * Tests the CFile open modes and the whole-file helpers against real files in a temporary folder.
 * The modes are OpenRead, CreateWrite, OpenAlways and CreateNew; the helpers are FileExists,
 * ReadWholeFile, WriteFileAtomic and RemoveStaleTemporaries. The WriteFileAtomic tests check that
 * a write leaves only the target behind, survives a name at the length limit and keeps the old
 * content when it fails. They also check that a link is replaced rather than written through, and
 * how the replaced file's permissions are treated. RemoveStaleTemporaries is checked against
 * temporaries named after the target, a process id and 16 hex digits, removing only those of
 * processes that have ended. One test plants pipes and a device link and runs the calls in a child
 * process whose result is awaited for a bounded time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/buffer.h"
#include "common/file.h"
#include "platform/process/process.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

// A missing path fails without being created, a folder is refused, and a handle opened for reading
// refuses writes.
TEST(CFileModes, ReadExistingNeverCreates) {
    testenv::TempDir dir;
    CFile file;
    EXPECT_FALSE(file.OpenRead((dir / "missing").string()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(file.OpenRead(dir.path().string()));  // a folder is not a file
    testenv::WriteFileText(dir / "a", "abc");
    ASSERT_TRUE(file.OpenRead((dir / "a").string()));
    char text[8] = {};
    uint32_t got = 0;
    EXPECT_TRUE(file.Handle().Read(text, sizeof text, &got));
    EXPECT_EQ(std::string(text, got), "abc");
    EXPECT_FALSE(file.Handle().Write("x", 1));  // opened for reading only
    EXPECT_TRUE(file.Close());
    // The second Close fails because nothing is open any more.
    EXPECT_FALSE(file.Close());
}

TEST(CFileModes, CreateWriteReplacesContent) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "a", "long old content");
    CFile file;
    // CreateWrite truncates, so the 16-byte old content is replaced by "new".
    ASSERT_TRUE(file.CreateWrite((dir / "a").string()));
    EXPECT_TRUE(file.Handle().Write("new", 3));
    file.Close();
    EXPECT_EQ(testenv::ReadFileText(dir / "a"), "new");
}

TEST(CFileModes, OpenAlwaysKeepsContentAndCreatesWhenAbsent) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "a", "kept");
    CFile file;
    ASSERT_TRUE(file.OpenAlways((dir / "a").string()));
    EXPECT_EQ(file.Handle().Size(), 4);
    EXPECT_FALSE(file.OpenAlways((dir / "b").string()));  // already holds a file
    file.Close();
    ASSERT_TRUE(file.OpenAlways((dir / "b").string()));
    EXPECT_TRUE(file.Handle().Write("xyz", 3));
    // Seeking to 1 and setting the end there truncates "xyz" to "x".
    EXPECT_TRUE(file.Handle().Seek(1));
    EXPECT_TRUE(file.Handle().SetEndOfFile());
    file.Close();
    EXPECT_EQ(testenv::ReadFileText(dir / "b"), "x");
}

TEST(CFileModes, CreateNewClaimsANameOnce) {
    testenv::TempDir dir;
    CFile first, second;
    EXPECT_TRUE(first.CreateNew((dir / "n").string()));
    EXPECT_FALSE(second.CreateNew((dir / "n").string()));
    // The failed handle keeps the errno, so the caller can tell that the name exists from other
    // failures.
    EXPECT_EQ(second.Handle().LastError(), EEXIST);
}

TEST(FileExistsTest, OnlyReadableFiles) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "f", "");
    EXPECT_TRUE(FileExists((dir / "f").string()));
    EXPECT_FALSE(FileExists((dir / "g").string()));
    // An empty file exists; a folder and an empty path do not count as files.
    EXPECT_FALSE(FileExists(dir.path().string()));
    EXPECT_FALSE(FileExists(""));
}

// Names another user may plant where the launcher reads and writes its files: none of them is
// taken for a file, and none makes the open or the read wait. Each case runs in a child whose
// answer is awaited for a bounded time, so a hang fails the case instead of the whole run.
TEST(FileExistsTest, PipesAndDevicesAreNoFilesAndNeverWaitedOn) {
    struct Case {
        const char* name;
        // Plants the name; returns false when it could not.
        std::function<bool(const fs::path&)> plant;
    };
    std::vector<int> heldOpen;
    const Case cases[] = {
        {"pipe without a writer", [](const fs::path& at) { return mkfifo(at.c_str(), 0666) == 0; }},
        // Its other end held open for good, as a hostile writer that never writes would.
        {"pipe held open",
         [&](const fs::path& at) {
             if (mkfifo(at.c_str(), 0666) != 0)
                 return false;
             // Opening the FIFO read-write does not wait for a peer and keeps a writer attached.
             // The descriptor stays open until the loop after all cases.
             heldOpen.push_back(open(at.c_str(), O_RDWR | O_CLOEXEC));
             return heldOpen.back() >= 0;
         }},
        {"link to an endless device",
         [](const fs::path& at) {
             std::error_code ec;
             // /dev/zero never ends, so a read that followed this link would not finish.
             fs::create_symlink("/dev/zero", at, ec);
             return !ec;
         }},
    };
    for (const Case& c : cases) {
        testenv::TempDir dir;
        const std::string path = (dir / "CUD.dat").string();
        ASSERT_TRUE(c.plant(path)) << c.name;
        testenv::OtherUserProcess child(
            [&] {
                CBuffer content;
                CFile writer;
                // The child returns 1 only if all three calls refuse the path: FileExists,
                // ReadWholeFile and CreateWrite.
                return int(!FileExists(path) && !ReadWholeFile(path, content) &&
                           !writer.CreateWrite(path));
            },
            geteuid());
        EXPECT_EQ(child.Result(), 1) << c.name;
    }
    // The held descriptors are closed only after every case has run, so the pipe kept its writer
    // throughout.
    for (int fd : heldOpen)
        close(fd);
}

TEST(WholeFile, ReadAppendsAndFailureLeavesBufferAlone) {
    testenv::TempDir dir;
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    testenv::WriteFileText(dir / "big", big);
    testenv::WriteFileText(dir / "empty", "");

    CBuffer buffer;
    ASSERT_TRUE(ReadWholeFile((dir / "big").string(), buffer));
    std::string got;
    buffer.ToString(got);
    EXPECT_EQ(got, big);

    CBuffer prefixed;
    prefixed.Append("head", 4);
    // ReadWholeFile appends: the empty file adds nothing, and the big file follows "head".
    ASSERT_TRUE(ReadWholeFile((dir / "empty").string(), prefixed));
    ASSERT_TRUE(ReadWholeFile((dir / "big").string(), prefixed));
    prefixed.ToString(got);
    EXPECT_EQ(got, "head" + big);

    EXPECT_FALSE(ReadWholeFile((dir / "missing").string(), prefixed));
    EXPECT_FALSE(ReadWholeFile(dir.path().string(), prefixed));
    bool tooLarge = false;
    // A limit one byte below the file size fails and sets tooLarge, and the buffer keeps its
    // earlier 4 + big.size() bytes.
    EXPECT_FALSE(
        ReadWholeFile((dir / "big").string(), prefixed, uint32_t(big.size() - 1), &tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_EQ(prefixed.GetLength(), 4 + big.size());
    CBuffer exact;
    // A limit equal to the size succeeds and resets tooLarge to false.
    EXPECT_TRUE(ReadWholeFile((dir / "big").string(), exact, uint32_t(big.size()), &tooLarge));
    EXPECT_FALSE(tooLarge);
}

TEST(WholeFile, AtomicWriteReplacesAndLeavesNoTemporary) {
    testenv::TempDir dir;
    const std::string path = (dir / "settings").string();
    EXPECT_TRUE(WriteFileAtomic(path, std::string("first")));
    EXPECT_TRUE(WriteFileAtomic(path, std::string("second, longer")));
    EXPECT_EQ(testenv::ReadFileText(path), "second, longer");
    EXPECT_TRUE(WriteFileAtomic(path, std::string()));
    EXPECT_EQ(fs::file_size(path), 0u);
    // Exactly one entry means no temporary file was left beside the target, even after replacing
    // with empty content.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WholeFile, AtomicWriteTakesANameAtTheLengthLimit) {
    testenv::TempDir dir;
    // 255 bytes fill the name, so a suffix cannot be added to it. The cleanup test below lists a
    // short ".pid.hex.tmp" form for such names.
    const std::string path = (dir / std::string(255, 'n')).string();
    ASSERT_TRUE(WriteFileAtomic(path, std::string("first")));
    ASSERT_TRUE(WriteFileAtomic(path, std::string("second")));
    EXPECT_EQ(testenv::ReadFileText(path), "second");
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WholeFile, AtomicWriteFailureKeepsOldContent) {
    testenv::TempDir dir;
    // The target name is a folder: the rename must fail and the folder's content must survive.
    fs::create_directories(dir / "target" / "inside");
    // Renaming over a non-empty folder fails, and the folder keeps what it holds.
    EXPECT_FALSE(WriteFileAtomic((dir / "target").string(), std::string("x")));
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    // A missing parent folder fails the write and creates nothing, so only "target" remains.
    EXPECT_FALSE(WriteFileAtomic((dir / "no" / "such" / "folder").string(), std::string("x")));
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(WholeFile, AtomicWriteReplacesALinkInsteadOfWritingThroughIt) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "victim", "someone else's");
    fs::permissions(dir / "victim", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "victim", dir / "settings");
    // The link named settings is replaced by a regular file, while the victim keeps its content
    // and its owner-only permissions.
    EXPECT_TRUE(WriteFileAtomic((dir / "settings").string(), std::string("ours")));
    EXPECT_FALSE(fs::is_symlink(dir / "settings"));
    EXPECT_EQ(testenv::ReadFileText(dir / "settings"), "ours");
    EXPECT_EQ(testenv::ReadFileText(dir / "victim"), "someone else's");
    EXPECT_EQ(fs::status(dir / "victim").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WholeFile, StaleTemporariesOfEndedWritersAreRemoved) {
    testenv::TempDir dir;
    // A writer that has ended: its pid no longer runs.
    auto ended = plat::SpawnProcess(std::vector<std::string>{"/bin/true"});
    ASSERT_TRUE(ended && ended->Wait(10000));
    const std::string deadPid = std::to_string(ended->Pid());
    const std::string livePid = "1";  // init always runs
    const std::string own = std::to_string(plat::OwnProcessId());
    struct Case {
        std::string name;
        bool removed;
    };
    // Only names made of the target or an empty prefix, ".", a process id, ".", 16 hex digits and
    // ".tmp" qualify. Of those, only names whose process has ended and is not this process are
    // removed: the two rows marked true.
    const Case cases[] = {
        {"CUD.dat." + deadPid + ".00112233445566aa.tmp", true},
        {"CUD.dat." + livePid + ".00112233445566aa.tmp", false},
        {"CUD.dat." + own + ".00112233445566aa.tmp", false},      // this process may be writing
        {"CUD.dat." + deadPid + ".0011223344556.tmp", false},     // not a temporary of ours
        {"CUD.dat." + deadPid + ".00112233445566zz.tmp", false},  // not hexadecimal
        {"CUD.dat.x" + deadPid + ".00112233445566aa.tmp", false},
        {"other.dat." + deadPid + ".00112233445566aa.tmp", false},
        {"CUD.dat", false},
        // The short form of targets whose names are too long to extend.
        {"." + deadPid + ".00112233445566aa.tmp", true},
        {"." + livePid + ".00112233445566aa.tmp", false},
        {".x" + deadPid + ".00112233445566aa.tmp", false},
    };
    for (const Case& c : cases)
        testenv::WriteFileText(dir / c.name, "x");
    // The return value counts the removed files and must match the two rows marked true.
    EXPECT_EQ(RemoveStaleTemporaries((dir / "CUD.dat").string()), 2);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

TEST(WholeFile, AtomicWriteKeepsThePermissionsOfTheReplacedFile) {
    testenv::TempDir dir;
    const fs::path program = dir / "program";
    testenv::WriteFileText(program, "old");
    const fs::perms executable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_exec;
    // Owner rwx, group r-x and others --x must survive the replacement unchanged.
    fs::permissions(program, executable);
    ASSERT_TRUE(WriteFileAtomic(program.string(), std::string("new")));
    EXPECT_EQ(fs::status(program).permissions(), executable);
    EXPECT_EQ(testenv::ReadFileText(program), "new");
}

TEST(WholeFile, AtomicWriteTakesNoPermissionsFromAnotherUsersFile) {
    // Giving a file to another owner with chown needs root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    testenv::TempDir dir;
    const fs::path shared = dir / "CUD.dat";
    testenv::WriteFileText(shared, "planted");
    fs::permissions(shared, fs::perms::all);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(WriteFileAtomic(shared.string(), std::string("ours")));
    // The planted file grants everything to everyone, but the written file must not let others
    // write to it.
    EXPECT_EQ(fs::status(shared).permissions() & fs::perms::others_write, fs::perms::none);
}
