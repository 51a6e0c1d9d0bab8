#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/install_dir_list.h"
#include "platform/registry.h"
#include "platform/text/text.h"
#include "tests/support/other_user.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kRegPath = L"Software\\DemoGames\\Demo";
const std::wstring kInstallKey = kRegPath + L"\\Install";
constexpr auto kMachine = plat::RegRoot::LocalMachine;

// A machine registry of its own in a temporary folder.
class InstallDirListTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetRegistryLocation(kMachine, dir_ / "machine"); }
    void TearDown() override { plat::SetRegistryLocation(kMachine, {}); }

    void Store(const std::vector<std::wstring>& slots) {
        ASSERT_TRUE(plat::RegCreateKey(kMachine, kInstallKey));
        for (size_t i = 0; i < slots.size(); ++i)
            ASSERT_TRUE(plat::RegSetString(kMachine, kInstallKey, InstallDirList::ValueName(int(i)),
                                           slots[i]));
    }

    std::optional<std::wstring> Stored(int slot) {
        return plat::RegGetString(kMachine, kInstallKey, InstallDirList::ValueName(slot));
    }

    std::wstring Folder(const std::string& name) { return plat::FromUtf8((dir_ / name).string()); }

    testenv::TempDir dir_;
};

TEST_F(InstallDirListTest, ValueNamesOfTheTenSlots) {
    EXPECT_EQ(InstallDirList::ValueName(0), L"Directory");
    EXPECT_EQ(InstallDirList::ValueName(1), L"Directory1");
    EXPECT_EQ(InstallDirList::ValueName(9), L"Directory9");
}

TEST_F(InstallDirListTest, ReadingNeverCreatesTheKeys) {
    InstallDirList list;
    EXPECT_FALSE(list.Open(kMachine, L""));
    EXPECT_FALSE(list.Open(kMachine, kRegPath));  // nothing registered on this machine yet
    EXPECT_EQ(list.Find(L"/opt/Game"), -1);
    EXPECT_FALSE(plat::RegKeyExists(kMachine, kRegPath));

    // The registry path exists but no installation ever made the "Install" key.
    ASSERT_TRUE(plat::RegCreateKey(kMachine, kRegPath));
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    EXPECT_FALSE(list.Load());
    EXPECT_EQ(list.Find(L"/opt/Game"), -1);
    list.SetSlot(0, L"/opt/Game");
    EXPECT_FALSE(list.Save());
    EXPECT_FALSE(plat::RegKeyExists(kMachine, kInstallKey));
}

TEST_F(InstallDirListTest, UnusableValuesReadAsEmptyAndAreRewrittenAsStrings) {
    ASSERT_TRUE(plat::RegCreateKey(kMachine, kInstallKey));
    struct Case {
        int slot;
        std::optional<plat::RegValue> value;  // nullopt: no value of that name
        std::wstring read;
    };
    const std::wstring longest(1023, L'a');
    const Case cases[] = {
        {0, plat::RegValue{plat::RegType::String, L"/opt/Game", 0}, L"/opt/Game"},
        {1, plat::RegValue{plat::RegType::ExpandString, L"/opt/Other", 0}, L"/opt/Other"},
        {2, plat::RegValue{plat::RegType::Dword, L"", 7}, L""},
        {3, std::nullopt, L""},
        {4, plat::RegValue{plat::RegType::String, longest, 0}, longest},
        {5, plat::RegValue{plat::RegType::String, longest + L"a", 0}, L""},
    };
    for (const Case& c : cases) {
        if (c.value) {
            ASSERT_TRUE(plat::RegSetValue(kMachine, kInstallKey, InstallDirList::ValueName(c.slot),
                                          *c.value));
        }
    }

    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    ASSERT_TRUE(list.Load());
    for (const Case& c : cases) {
        EXPECT_EQ(list.Slot(c.slot), c.read) << "slot " << c.slot;
        auto stored = plat::RegGetValue(kMachine, kInstallKey, InstallDirList::ValueName(c.slot));
        ASSERT_TRUE(stored) << "slot " << c.slot;
        if (c.read.empty()) {
            EXPECT_EQ(stored->type, plat::RegType::String) << "slot " << c.slot;
            EXPECT_EQ(stored->text, L"") << "slot " << c.slot;
        } else {
            // Usable values are left exactly as they were, type included.
            EXPECT_EQ(stored->type, c.value->type) << "slot " << c.slot;
        }
    }
    // After the first read all ten values exist.
    for (int slot = 0; slot < InstallDirList::kSlotCount; ++slot)
        EXPECT_TRUE(Stored(slot)) << "slot " << slot;
}

// The root side decides from the list what it may change: only the very spelling that was
// registered matches, never another case or a link to it.
TEST_F(InstallDirListTest, FindComparesNormalisedPathsByteForByte) {
    fs::create_directories(dir_ / "real" / "Game");
    fs::create_directory_symlink(dir_ / "real" / "Game", dir_ / "game-link");
    fs::create_directory_symlink(dir_ / "real", dir_ / "parent-link");
    Store({L"", L"/opt/Game", L"C:\\\\Games\\\\Demo", L"/srv//demo/", Folder("real/Game"),
           Folder("game-link")});
    struct Case {
        std::wstring query;
        int slot;
    };
    const Case cases[] = {
        {L"/opt/Game", 1},
        {L"\\opt\\Game", 1},
        {L"//opt///Game", 1},
        {L"C:/Games/Demo", 2},
        {L"/srv/demo", 3},
        {L"/OPT/game", -1},
        {L"/opt/game", -1},
        {L"\"/opt/Game\"", -1},
        {L"c:/games/demo", -1},
        {L"/opt/Gam", -1},
        {L"/opt/Game/sub", -1},
        {Folder("real/Game"), 4},
        {Folder("game-link"), 5},
        {Folder("parent-link/Game"), -1},
        {Folder("real"), -1},
        // An empty query never matches a free slot.
        {L"", -1},
    };
    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    for (const Case& c : cases)
        EXPECT_EQ(list.Find(c.query), c.slot) << plat::ToUtf8(c.query);
}

TEST_F(InstallDirListTest, PurgeKeepsOnlyFolders) {
    fs::create_directories(dir_ / "kept" / "data");
    fs::create_directories(dir_ / "empty");
    testenv::WriteFileText(dir_ / "file", "not a folder");
    fs::create_directory_symlink(dir_ / "kept", dir_ / "link");
    Store({L"/a", Folder("kept"), Folder("missing"), Folder("empty"), Folder("file"), L"",
           Folder("link")});

    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    ASSERT_TRUE(list.Purge());
    const std::wstring expected[] = {L"", Folder("kept"), L"", Folder("empty"), L"", L"", L""};
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(Stored(slot), expected[slot]) << "slot " << slot;
}

TEST_F(InstallDirListTest, RemoveClearsTheMatchingSlotAndSaves) {
    Store({L"/opt/One", L"/opt/Two", L"/opt/Three"});
    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    EXPECT_FALSE(list.Remove(L"/OPT/Two"));
    EXPECT_EQ(Stored(1), L"/opt/Two");
    EXPECT_TRUE(list.Remove(L"/opt/Two/"));
    EXPECT_EQ(Stored(0), L"/opt/One");
    EXPECT_EQ(Stored(1), L"");
    EXPECT_EQ(Stored(2), L"/opt/Three");
    EXPECT_FALSE(list.Remove(L"/opt/Two"));
    EXPECT_EQ(Stored(0), L"/opt/One");
}

TEST_F(InstallDirListTest, SaveStoresAllTenSlotsAsStrings) {
    Store({L"/opt/Game"});
    ASSERT_TRUE(plat::RegSetValue(kMachine, kInstallKey, L"Directory4",
                                  plat::RegValue{plat::RegType::ExpandString, L"/opt/X", 0}));
    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    ASSERT_TRUE(list.Load());
    EXPECT_TRUE(InstallDirList::IsFreeSlot(list.Slot(7)));
    list.SetSlot(7, L"/opt/New");
    ASSERT_TRUE(list.Save());
    for (int slot = 0; slot < InstallDirList::kSlotCount; ++slot) {
        auto stored = plat::RegGetValue(kMachine, kInstallKey, InstallDirList::ValueName(slot));
        ASSERT_TRUE(stored) << "slot " << slot;
        EXPECT_EQ(stored->type, plat::RegType::String) << "slot " << slot;
    }
    EXPECT_EQ(Stored(7), L"/opt/New");
    EXPECT_EQ(Stored(4), L"/opt/X");
}

// Reading the list writes its missing slots only as a courtesy: while another process holds the
// key's lock (a writer, or a user who may not write the key and should not lock it), the read
// returns at once with what is stored. Run in a child so that a read that waits cannot hang the
// test; as root the reader is also another user, who may not write the machine's key at all.
TEST_F(InstallDirListTest, ReadingNeverWaitsForTheKeyLock) {
    Store({L"/opt/first"});
    fs::path lockFile;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        if (entry.path().filename() == ".lock" &&
            entry.path().parent_path().filename() == "install")
            lockFile = entry.path();
    ASSERT_FALSE(lockFile.empty());
    int held = open(lockFile.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const bool otherUser = testenv::OtherUserProcess::Possible();
    if (otherUser)
        fs::permissions(dir_.path(), fs::perms(0755));
    {
        testenv::OtherUserProcess reader(
            [&] {
                InstallDirList list;
                return list.Open(kMachine, kRegPath) && list.Load() &&
                               list.Slot(0) == L"/opt/first" && list.Slot(1).empty()
                           ? 1
                           : 0;
            },
            otherUser ? testenv::kNobodyUid : geteuid());
        EXPECT_EQ(reader.Result(), 1) << "the read waited for the lock or read wrong slots";
    }  // the child shares the locked descriptor until it ends
    close(held);
    EXPECT_FALSE(Stored(1)) << "a missing slot was written while the key was locked";

    // Free again: our own read fills the missing slots.
    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    ASSERT_TRUE(list.Load());
    for (int slot = 1; slot < InstallDirList::kSlotCount; ++slot)
        EXPECT_EQ(Stored(slot), L"") << slot;
    EXPECT_EQ(Stored(0), L"/opt/first");
}

// A list that cannot be read at the moment (no descriptor left, no right to read the key's file)
// is unknown, not empty: the read fails and leaves the slots alone, so that a caller who saves
// after reading never stores ten empty slots over the registered folders.
TEST_F(InstallDirListTest, ListThatCannotBeReadNowIsNotTakenForEmpty) {
    Store({L"/opt/one", L"/opt/two"});
    struct Case {
        const char* what;
        bool otherUser;
    } cases[] = {{"no descriptors", false}, {"may not read", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && !testenv::OtherUserProcess::Possible())
            continue;  // root is needed to run as a user who may not read the key
        if (c.otherUser) {
            fs::permissions(dir_.path(), fs::perms(0755));
            for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
                if (entry.path().filename() == ".key")
                    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
        }
        testenv::OtherUserProcess reader(
            [&] {
                InstallDirList list;
                if (!list.Open(kMachine, kRegPath))
                    return -3;
                list.SetSlot(0, L"/in/memory");
                std::vector<int> fds;
                if (!c.otherUser) {
                    rlimit limit{64, 64};
                    setrlimit(RLIMIT_NOFILE, &limit);
                    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                        fds.push_back(fd);
                }
                const bool loaded = list.Load();
                for (int fd : fds)
                    close(fd);
                // What a caller does after a successful read: store the list back.
                if (loaded)
                    list.Save();
                return !loaded && list.Slot(0) == L"/in/memory" ? 1 : 0;
            },
            c.otherUser ? testenv::kNobodyUid : geteuid());
        EXPECT_EQ(reader.Result(), 1) << "the unreadable list read as empty";
        EXPECT_EQ(Stored(0), L"/opt/one");
        EXPECT_EQ(Stored(1), L"/opt/two");
    }
}

}  // namespace

namespace {

// Installations made at the same moment by separate processes each get a slot of their own, and a
// folder claimed twice keeps its one slot.
TEST_F(InstallDirListTest, ConcurrentClaimsNeverShareASlot) {
    Store({L"/opt/first"});
    constexpr int kClaimers = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kClaimers; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            InstallDirList list;
            const std::wstring folder = L"/opt/game" + std::to_wstring(i % 3);
            const int slot = list.Open(kMachine, kRegPath) ? list.Claim(folder) : -1;
            _exit(slot < 0 ? 99 : slot);
        }
        children.push_back(pid);
    }
    std::vector<int> slots;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        slots.push_back(WEXITSTATUS(status));
    }
    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    ASSERT_TRUE(list.Load());
    for (int i = 0; i < kClaimers; ++i) {
        SCOPED_TRACE("claimer " + std::to_string(i));
        ASSERT_GE(slots[size_t(i)], 1);
        ASSERT_LT(slots[size_t(i)], InstallDirList::kSlotCount);
        EXPECT_EQ(list.Slot(slots[size_t(i)]), L"/opt/game" + std::to_wstring(i % 3));
        // Claimers of one folder agree on its slot.
        EXPECT_EQ(slots[size_t(i)], slots[size_t(i % 3)]);
    }
    EXPECT_EQ(list.Slot(0), L"/opt/first");
    for (int slot = 4; slot < InstallDirList::kSlotCount; ++slot)
        EXPECT_EQ(list.Slot(slot), L"") << slot;
}

TEST_F(InstallDirListTest, ClaimFailsWhenEverySlotIsTaken) {
    std::vector<std::wstring> full;
    for (int i = 0; i < InstallDirList::kSlotCount; ++i)
        full.push_back(L"/opt/g" + std::to_wstring(i));
    Store(full);
    InstallDirList list;
    ASSERT_TRUE(list.Open(kMachine, kRegPath));
    EXPECT_EQ(list.Claim(L"/opt/new"), -1);
    EXPECT_EQ(list.Claim(L"/opt/g7"), 7);
    EXPECT_EQ(list.Claim(L"/opt/G7"), -1);
}

}  // namespace
