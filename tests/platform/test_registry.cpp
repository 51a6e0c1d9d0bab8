#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using plat::RegRoot;
using plat::RegType;
using plat::RegValue;

const std::wstring kKey = L"Software\\Morvex\\Game";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetRegistryLocation(RegRoot::CurrentUser, user());
        plat::SetRegistryLocation(RegRoot::LocalMachine, machine());
    }
    void TearDown() override {
        plat::SetRegistryLocation(RegRoot::CurrentUser, {});
        plat::SetRegistryLocation(RegRoot::LocalMachine, {});
    }
    fs::path user() const { return temp_ / "hkcu"; }
    fs::path machine() const { return temp_ / "hklm"; }

    // The key files below a folder, found without knowing how keys map to names.
    static std::vector<fs::path> KeyFiles(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename() == ".key")
                files.push_back(entry.path());
        return files;
    }

    testenv::TempDir temp_;
};

RegValue Text(RegType type, std::wstring text) {
    RegValue value;
    value.type = type;
    value.text = std::move(text);
    return value;
}

RegValue Dword(uint32_t number) {
    RegValue value;
    value.type = RegType::Dword;
    value.dword = number;
    return value;
}

bool Same(const RegValue& a, const RegValue& b) {
    return a.type == b.type && (a.type == RegType::Dword ? a.dword == b.dword : a.text == b.text);
}

struct NamedValue {
    std::wstring name;
    RegValue value;
};

std::vector<NamedValue> SampleValues() {
    return {
        {L"Directory", Text(RegType::String, L"C:\\Games\\My Game")},
        {L"Path", Text(RegType::ExpandString, L"%ProgramFiles%\\Game")},
        {L"MorvexDebugMode", Dword(0xFFFFFF01u)},
        {L"Zero", Dword(0)},
        {L"", Text(RegType::String, L"default value")},
        {L"Empty", Text(RegType::String, L"")},
        {L"Binaryish", Text(RegType::String, std::wstring(L"a\0b\n\r\t\"\\", 9))},
        {L"Unicode Ключ", Text(RegType::String, L"Игра ✓ \U0001F3AE")},
        {L"Lone surrogate", Text(RegType::String, std::wstring(1, wchar_t(0xD800)))},
        {L"Long", Text(RegType::String, std::wstring(100000, L'x'))},
    };
}

TEST_F(RegistryTest, TypedValuesPersistOnDisk) {
    for (const NamedValue& v : SampleValues())
        ASSERT_TRUE(plat::RegSetValue(RegRoot::CurrentUser, kKey, v.name, v.value));

    // Read through a copy of the folder: everything must come from the files.
    const fs::path copy = temp_ / "copy";
    fs::copy(user(), copy, fs::copy_options::recursive);
    fs::remove_all(user());
    plat::SetRegistryLocation(RegRoot::CurrentUser, copy);

    for (const NamedValue& v : SampleValues()) {
        auto read = plat::RegGetValue(RegRoot::CurrentUser, kKey, v.name);
        ASSERT_TRUE(read) << plat::ToUtf8(v.name);
        EXPECT_TRUE(Same(*read, v.value)) << plat::ToUtf8(v.name);
    }
    std::vector<std::wstring> expectedNames;
    for (const NamedValue& v : SampleValues())
        expectedNames.push_back(v.name);
    EXPECT_EQ(plat::RegListValues(RegRoot::CurrentUser, kKey), expectedNames);
}

TEST_F(RegistryTest, ConvenienceFormsCheckTheType) {
    ASSERT_TRUE(plat::RegSetDword(RegRoot::CurrentUser, kKey, L"Number", 42));
    ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"Text", L"42"));
    ASSERT_TRUE(plat::RegSetValue(RegRoot::CurrentUser, kKey, L"Expand",
                                  Text(RegType::ExpandString, L"%TEMP%")));
    EXPECT_EQ(plat::RegGetDword(RegRoot::CurrentUser, kKey, L"Number"), 42u);
    EXPECT_EQ(plat::RegGetString(RegRoot::CurrentUser, kKey, L"Text"), L"42");
    EXPECT_EQ(plat::RegGetString(RegRoot::CurrentUser, kKey, L"Expand"), L"%TEMP%");
    EXPECT_FALSE(plat::RegGetString(RegRoot::CurrentUser, kKey, L"Number"));
    EXPECT_FALSE(plat::RegGetDword(RegRoot::CurrentUser, kKey, L"Text"));
    EXPECT_FALSE(plat::RegGetDword(RegRoot::CurrentUser, kKey, L"Missing"));
    EXPECT_FALSE(plat::RegGetString(RegRoot::CurrentUser, L"No\\Such\\Key", L"Text"));

    // Changing a value's type replaces it.
    ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"Number", L"now text"));
    EXPECT_FALSE(plat::RegGetDword(RegRoot::CurrentUser, kKey, L"Number"));
    EXPECT_EQ(plat::RegListValues(RegRoot::CurrentUser, kKey).size(), 3u);
}

TEST_F(RegistryTest, NamesIgnoreCaseButKeepTheirSpelling) {
    ASSERT_TRUE(plat::RegSetString(RegRoot::LocalMachine, L"SOFTWARE\\Morvex\\Install",
                                   L"Directory", L"/opt/game"));
    struct Case {
        std::wstring key, name;
    };
    for (const Case& c : {Case{L"software\\morvex\\install", L"directory"},
                          Case{L"Software\\MORVEX\\Install", L"DIRECTORY"},
                          Case{L"\\SOFTWARE\\\\Morvex\\Install\\", L"Directory"},
                          Case{L"SOFTWARE\\МОРВЕКС\\..\\Morvex\\Install", L"x"}}) {
        auto text = plat::RegGetString(RegRoot::LocalMachine, c.key, c.name);
        if (c.name == L"x") {
            EXPECT_FALSE(text) << "\"..\" is a name, not a step up";
        } else {
            EXPECT_EQ(text, L"/opt/game") << plat::ToUtf8(c.key) << " " << plat::ToUtf8(c.name);
        }
    }
    // Writing with another spelling changes the one value.
    ASSERT_TRUE(plat::RegSetString(RegRoot::LocalMachine, L"software\\morvex\\install",
                                   L"DIRECTORY", L"/opt/other"));
    EXPECT_EQ(plat::RegListValues(RegRoot::LocalMachine, L"Software\\Morvex\\Install"),
              std::vector<std::wstring>{L"Directory"});
    EXPECT_EQ(plat::RegGetString(RegRoot::LocalMachine, L"Software\\Morvex\\Install", L"directory"),
              L"/opt/other");

    ASSERT_TRUE(plat::RegCreateKey(RegRoot::LocalMachine, L"Software\\Morvex\\Ключ Two"));
    EXPECT_EQ(plat::RegListSubkeys(RegRoot::LocalMachine, L"software\\morvex"),
              (std::vector<std::wstring>{L"Install", L"Ключ Two"}));
    EXPECT_TRUE(plat::RegKeyExists(RegRoot::LocalMachine, L"SOFTWARE\\MORVEX\\ключ two"));
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::CurrentUser, L"Software\\Morvex"))
        << "the roots are separate";
}

TEST_F(RegistryTest, HostileKeyNamesStayInsideTheRoot) {
    const std::wstring keys[] = {
        L"..\\..\\..\\escape", L"../../escape", L"/etc/escape", L".key", L".lock", L"a/b\\c:d*e?f"};
    for (const std::wstring& key : keys) {
        ASSERT_TRUE(plat::RegSetDword(RegRoot::CurrentUser, key, L"v", 1)) << plat::ToUtf8(key);
        EXPECT_EQ(plat::RegGetDword(RegRoot::CurrentUser, key, L"v"), 1u);
    }
    for (const auto& entry : fs::directory_iterator(temp_.path()))
        EXPECT_EQ(entry.path(), user()) << "written outside the root: " << entry.path();
    // Each first component is a key of its own, listed under its own spelling.
    auto top = plat::RegListSubkeys(RegRoot::CurrentUser, L"");
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::wstring>{L"..", L"../../escape", L".key", L".lock",
                                              L"/etc/escape", L"a/b"}));
}

TEST_F(RegistryTest, DeletesValuesAndWholeTrees) {
    ASSERT_TRUE(plat::RegSetString(RegRoot::LocalMachine, kKey + L"\\Sub\\Deeper", L"a", L"1"));
    ASSERT_TRUE(plat::RegSetString(RegRoot::LocalMachine, kKey, L"keep", L"1"));
    ASSERT_TRUE(plat::RegSetString(RegRoot::LocalMachine, kKey, L"drop", L"1"));

    EXPECT_TRUE(plat::RegDeleteValue(RegRoot::LocalMachine, kKey, L"DROP"));
    EXPECT_FALSE(plat::RegDeleteValue(RegRoot::LocalMachine, kKey, L"drop"));
    EXPECT_EQ(plat::RegListValues(RegRoot::LocalMachine, kKey), std::vector<std::wstring>{L"keep"});

    EXPECT_TRUE(plat::RegDeleteKey(RegRoot::LocalMachine, kKey + L"\\sub"));
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, kKey + L"\\Sub"));
    EXPECT_FALSE(plat::RegKeyExists(RegRoot::LocalMachine, kKey + L"\\Sub\\Deeper"));
    EXPECT_TRUE(plat::RegKeyExists(RegRoot::LocalMachine, kKey));
    EXPECT_TRUE(plat::RegListSubkeys(RegRoot::LocalMachine, kKey).empty());
    EXPECT_FALSE(plat::RegDeleteKey(RegRoot::LocalMachine, kKey + L"\\Sub"));
    EXPECT_FALSE(plat::RegDeleteKey(RegRoot::LocalMachine, L""));
    EXPECT_FALSE(plat::RegDeleteValue(RegRoot::LocalMachine, L"No\\Key", L"v"));
}

TEST_F(RegistryTest, DamagedFileIsReportedAndKeptAside) {
    struct Damage {
        const char* what;
        void (*apply)(const fs::path& file);
    };
    const Damage damages[] = {
        {"empty", [](const fs::path& f) { fs::resize_file(f, 0); }},
        {"truncated", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1); }},
        {"extended",
         [](const fs::path& f) {
             auto bytes = testenv::ReadFileBytes(f);
             bytes.push_back(0);
             testenv::WriteFileBytes(f, bytes.data(), bytes.size());
         }},
        {"flipped byte",
         [](const fs::path& f) {
             auto bytes = testenv::ReadFileBytes(f);
             bytes[bytes.size() - 3] ^= 0x40;
             testenv::WriteFileBytes(f, bytes.data(), bytes.size());
         }},
        {"huge count",
         [](const fs::path& f) {
             auto bytes = testenv::ReadFileBytes(f);
             for (size_t i = 6; i < 10; ++i)
                 bytes[i] = 0xFF;
             testenv::WriteFileBytes(f, bytes.data(), bytes.size());
         }},
        {"text", [](const fs::path& f) { testenv::WriteFileText(f, "Directory=C:\\Games\n"); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const std::wstring key = L"Damaged\\" + plat::FromUtf8(damage.what);
        ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, key, L"Directory", L"C:\\Games"));
        const fs::path keyFolder = user() / "damaged";
        std::vector<fs::path> files;
        for (const fs::path& file : KeyFiles(keyFolder))
            if (file.parent_path() != keyFolder)
                files.push_back(file);
        ASSERT_EQ(files.size(), 1u);
        damage.apply(files[0]);

        EXPECT_FALSE(plat::RegGetValue(RegRoot::CurrentUser, key, L"Directory"));
        EXPECT_NE(plat::RegLastError().find("corrupt"), std::string::npos) << plat::RegLastError();
        EXPECT_TRUE(plat::RegListValues(RegRoot::CurrentUser, key).empty());

        // The key can be written again, and the damaged file is kept for inspection.
        ASSERT_TRUE(plat::RegSetDword(RegRoot::CurrentUser, key, L"Fresh", 5));
        EXPECT_EQ(plat::RegGetDword(RegRoot::CurrentUser, key, L"Fresh"), 5u);
        size_t kept = 0;
        for (const auto& entry : fs::directory_iterator(files[0].parent_path()))
            kept += entry.path().filename().string().starts_with(".key.corrupt");
        EXPECT_EQ(kept, 1u);
        fs::remove_all(files[0].parent_path());
    }
}

TEST_F(RegistryTest, CreateKeyFailsWhereNothingCanBeWritten) {
    testenv::WriteFileText(temp_ / "plain-file", "");
    plat::SetRegistryLocation(RegRoot::LocalMachine, temp_ / "plain-file" / "registry");
    EXPECT_FALSE(plat::RegCreateKey(RegRoot::LocalMachine, L"Software\\Morvex"));
    EXPECT_FALSE(plat::RegSetString(RegRoot::LocalMachine, L"Software\\Morvex", L"a", L"b"));
    EXPECT_FALSE(plat::RegLastError().empty());

    EXPECT_TRUE(plat::RegCreateKey(RegRoot::CurrentUser, L"Software\\Morvex"));
    EXPECT_TRUE(plat::RegCreateKey(RegRoot::CurrentUser, L"Software\\Morvex")) << "existing key";
    EXPECT_TRUE(plat::RegListValues(RegRoot::CurrentUser, L"Software\\Morvex").empty());
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kValuesEach = 40;
    std::vector<plat::ProcessHandle> writers;
    for (int i = 0; i < kWriters; ++i) {
        auto writer = plat::SpawnProcess(
            std::vector<std::string>{testenv::BuiltProgram("platform_test_helper").string(),
                                     "write-registry", user().string(), plat::ToUtf8(kKey),
                                     "w" + std::to_string(i) + "_", std::to_string(kValuesEach)});
        ASSERT_TRUE(writer);
        writers.push_back(std::move(*writer));
    }
    for (auto& writer : writers) {
        ASSERT_TRUE(writer.Wait(60000));
        EXPECT_EQ(writer.ExitCode(), 0);
    }
    auto names = plat::RegListValues(RegRoot::CurrentUser, kKey);
    EXPECT_EQ(names.size(), size_t(kWriters * kValuesEach));
    for (int i = 0; i < kWriters; ++i) {
        for (int n = 0; n < kValuesEach; ++n) {
            const std::wstring name = L"w" + std::to_wstring(i) + L"_" + std::to_wstring(n);
            EXPECT_EQ(plat::RegGetString(RegRoot::CurrentUser, kKey, name), name);
        }
    }
}

// A key with three values, and the folder that holds its files.
class KeptValuesTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        for (const wchar_t* name : {L"One", L"Two", L"Three"})
            ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, name, name));
        for (const fs::path& file : KeyFiles(user()))
            if (file.parent_path().filename() == "game")
                folder_ = file.parent_path();
        ASSERT_FALSE(folder_.empty());
    }
    // Every value is still there, and the failed write left no file behind.
    void ExpectKeyUntouched() {
        fs::permissions(folder_ / ".key", fs::perms::owner_read | fs::perms::owner_write);
        for (const wchar_t* name : {L"One", L"Two", L"Three"})
            EXPECT_EQ(plat::RegGetString(RegRoot::CurrentUser, kKey, name), name);
        EXPECT_FALSE(plat::RegGetString(RegRoot::CurrentUser, kKey, L"New"));
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == ".key" || name == ".lock") << "left behind: " << name;
        }
    }
    fs::path folder_;
};

// A read that fails for a reason other than the file's content (no descriptor left, no right to
// read) is not damage: the key keeps all its values and the write fails.
TEST_F(KeptValuesTest, WriteThatCannotReadTheKeyKeepsItsValues) {
    // Room for the lock file only, so reading the key file fails with "too many open files".
    testenv::OtherUserProcess noDescriptors(
        [&] {
            rlimit limit{64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
            std::vector<int> fds;
            for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
                fds.push_back(fd);
            close(fds.back());
            return plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x") ? 1 : 0;
        },
        geteuid());
    EXPECT_EQ(noDescriptors.Result(), 0);
    ExpectKeyUntouched();
}

TEST_F(KeptValuesTest, WriteThatMayNotReadTheKeyKeepsItsValues) {
    fs::permissions(folder_ / ".key", fs::perms::none);
    // 1 when the write failed for the reason that it may not read the key.
    auto attempt = [] {
        return !plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x") &&
               plat::RegLastError().find("ermission denied") != std::string::npos;
    };
    if (testenv::OtherUserProcess::Possible()) {
        // Root reads any file: a user who owns the key's folder but may not read its file.
        for (const auto& entry : fs::recursive_directory_iterator(temp_.path()))
            ASSERT_EQ(chown(entry.path().c_str(), testenv::kNobodyUid, testenv::kNobodyUid), 0);
        ASSERT_EQ(chown(temp_.path().c_str(), testenv::kNobodyUid, testenv::kNobodyUid), 0);
        testenv::OtherUserProcess user([&] { return attempt() ? 1 : 0; });
        EXPECT_EQ(user.Result(), 1);
    } else {
        EXPECT_TRUE(attempt()) << plat::RegLastError();
    }
    ExpectKeyUntouched();
}

// Another user can neither open a key's lock file nor, through it, stop our writes.
TEST_F(KeptValuesTest, AnotherUserCannotHoldTheKeyLock) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to start a process of another user";
    fs::permissions(temp_.path(), fs::perms(0755));
    const fs::path lock = folder_ / ".lock";
    testenv::OtherUserProcess holder([&] {
        int fd = open(lock.c_str(), O_RDONLY);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    });
    ASSERT_EQ(holder.Result(), 0) << "the other user holds our lock";
    EXPECT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x"));
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// A writer that holds the lock for good (stuck, or hostile with our uid) makes a write fail after
// a bounded wait instead of hanging it.
TEST_F(KeptValuesTest, WaitForAHeldKeyLockIsBounded) {
    int held = open((folder_ / ".lock").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    testenv::OtherUserProcess writer(
        [] {
            const bool wrote = plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x");
            return !wrote && plat::RegLastError().find("locked by another process") !=
                                 std::string::npos
                       ? 1
                       : 0;
        },
        geteuid());
    EXPECT_EQ(writer.Result(), 1) << "the write hung or did not fail clearly";
    close(held);
    ExpectKeyUntouched();
}

// A deletion killed between its rename and its removal leaves a folder that the next deletion in
// the same place removes; one of a live process stays.
TEST_F(KeptValuesTest, InterruptedDeletionIsFinishedByTheNextOne) {
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const fs::path parent = folder_.parent_path();
    const fs::path interrupted = parent / (".deleted." + std::to_string(ended) + ".0");
    const fs::path running = parent / (".deleted." + std::to_string(getppid()) + ".0");
    for (const fs::path& folder : {interrupted, running}) {
        fs::create_directories(folder / "sub");
        testenv::WriteFileText(folder / ".key", "old");
    }
    ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, L"Software\\Morvex\\Other", L"a", L"b"));
    ASSERT_TRUE(plat::RegDeleteKey(RegRoot::CurrentUser, L"Software\\Morvex\\Other"));
    EXPECT_FALSE(fs::exists(interrupted));
    EXPECT_TRUE(fs::exists(running));
    for (const wchar_t* name : {L"One", L"Two", L"Three"})
        EXPECT_EQ(plat::RegGetString(RegRoot::CurrentUser, kKey, name), name);
}

// Temporary files of writers killed mid-write go at the next write: at once when the writer named
// in the file has ended, else once they are old. A recent one of a live writer stays.
TEST_F(KeptValuesTest, StaleTemporaryFilesAreRemovedAtTheNextWrite) {
    const std::string live = std::to_string(getppid());
    const fs::path old = folder_ / (".key.tmp." + live + ".0.0123456789abcdef");
    const fs::path recent = folder_ / (".key.tmp." + live + ".1.0123456789abcdef");
    testenv::WriteFileText(old, "half");
    testenv::WriteFileText(recent, "half");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x"));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
}

// Writers killed at random moments leave the key readable with every value written before, and
// the next write leaves no temporary file behind.
TEST_F(KeptValuesTest, KilledWritersLeaveNothingTheNextWriteKeeps) {
    std::mt19937 random(12345);
    for (int kill = 0; kill < 100; ++kill) {
        auto writer = plat::SpawnProcess(std::vector<std::string>{
            testenv::BuiltProgram("platform_test_helper").string(), "write-registry",
            user().string(), plat::ToUtf8(kKey), "k" + std::to_string(kill) + "_", "1000"});
        ASSERT_TRUE(writer);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        writer->Kill();
        ASSERT_TRUE(writer->Wait(10000));
    }
    ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x"));
    for (const wchar_t* name : {L"One", L"Two", L"Three", L"New"})
        EXPECT_TRUE(plat::RegGetString(RegRoot::CurrentUser, kKey, name)) << plat::RegLastError();
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == ".key" || name == ".lock") << "left behind: " << name;
    }
}

// Something other than a plain file in place of the key file (junk left in the registry folder)
// makes reads and writes fail at once: a pipe must not make them wait for a writer.
TEST_F(KeptValuesTest, KeyFileThatIsNoPlainFileFailsAtOnce) {
    struct Junk {
        const char* what;
        bool (*plant)(const fs::path& file);
    } junk[] = {
        {"pipe", [](const fs::path& f) { return mkfifo(f.c_str(), 0600) == 0; }},
        {"folder", [](const fs::path& f) { return fs::create_directory(f); }},
    };
    for (const Junk& item : junk) {
        SCOPED_TRACE(item.what);
        const fs::path moved = folder_.parent_path() / "saved.key";
        fs::rename(folder_ / ".key", moved);
        ASSERT_TRUE(item.plant(folder_ / ".key"));
        // In a child, so that a hang shows as a failure after the result's time limit.
        testenv::OtherUserProcess reader(
            [] {
                const bool read =
                    plat::RegGetString(RegRoot::CurrentUser, kKey, L"One").has_value();
                const bool wrote = plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x");
                return !read && !wrote &&
                               plat::RegLastError().find("not a plain file") != std::string::npos
                           ? 1
                           : 0;
            },
            geteuid());
        EXPECT_EQ(reader.Result(), 1) << "hung, or did not fail clearly";
        fs::remove(folder_ / ".key");
        fs::rename(moved, folder_ / ".key");
        ExpectKeyUntouched();
    }
}

// A key folder replaced by a link (on the way to the key, or the key itself) is never written
// through: writes, value deletions and key deletions fail and leave the linked folder as it was.
TEST_F(KeptValuesTest, WritesNeverGoThroughALinkedKeyFolder) {
    const fs::path elsewhere = temp_.path() / "elsewhere";
    for (const fs::path& linked : {folder_.parent_path().parent_path(), folder_}) {
        SCOPED_TRACE(linked.filename().string());
        fs::rename(linked, elsewhere);
        fs::create_directory_symlink(elsewhere, linked);
        std::vector<std::string> before;
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
            before.push_back(entry.path().string());
        const auto keyBytes = testenv::ReadFileBytes(fs::canonical(folder_) / ".key");

        EXPECT_FALSE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x"));
        EXPECT_FALSE(plat::RegSetString(RegRoot::CurrentUser, kKey + L"\\Sub", L"New", L"x"));
        EXPECT_FALSE(plat::RegDeleteValue(RegRoot::CurrentUser, kKey, L"One"));
        EXPECT_FALSE(plat::RegDeleteKey(RegRoot::CurrentUser, kKey));
        std::vector<std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
            after.push_back(entry.path().string());
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(testenv::ReadFileBytes(fs::canonical(folder_) / ".key"), keyBytes);

        fs::remove(linked);
        fs::rename(elsewhere, linked);
    }
    ASSERT_TRUE(plat::RegSetString(RegRoot::CurrentUser, kKey, L"New", L"x"));
}

}  // namespace
