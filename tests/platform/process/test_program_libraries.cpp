#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/program_libraries.h"
#include "tests/support/elf_writer.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using testenv::ElfLayout;

namespace {

// A game folder and an empty system of its own: nothing the machine has installed is found.
class ProgramLibraries : public ::testing::Test {
protected:
    ProgramLibraries() {
        search_.systemRoot = dir_ / "system";
        search_.workingFolder = dir_ / "game";
        fs::create_directories(search_.systemRoot);
    }

    plat::LibraryCheck Check(const ElfLayout& program) {
        const fs::path path = dir_ / "game" / "bin" / "client";
        testenv::WriteElf(path, program);
        return plat::CheckProgramLibraries(path, search_);
    }

    static std::vector<std::string> Names(const plat::LibraryCheck& check) {
        std::vector<std::string> names;
        for (const plat::MissingLibrary& missing : check.missing)
            names.push_back(missing.name + " for " + missing.neededBy);
        return names;
    }

    void PlantCache(const std::vector<testenv::CacheEntryLayout>& entries) {
        const std::vector<uint8_t> cache = testenv::BuildLoaderCache(entries);
        fs::create_directories(search_.systemRoot / "etc");
        testenv::WriteFileBytes(search_.systemRoot / "etc/ld.so.cache", cache.data(), cache.size());
    }

    testenv::TempDir dir_;
    plat::LibrarySearch search_;
};

ElfLayout Library(std::vector<std::string> needed = {}) {
    ElfLayout layout;
    layout.needed = std::move(needed);
    return layout;
}

ElfLayout Program(std::vector<std::string> needed, const char* runpath = nullptr) {
    ElfLayout layout;
    layout.type = 2;
    layout.needed = std::move(needed);
    if (runpath)
        layout.runpath = runpath;
    return layout;
}

}  // namespace

TEST_F(ProgramLibraries, FoundBesideTheProgramThroughOriginMissingDirectOrTransitive) {
    testenv::WriteElf(dir_ / "game/lib/libengine.so.1", Library({"libphysics.so.2"}));
    testenv::WriteElf(dir_ / "game/lib/libaudio.so.3", Library());

    plat::LibraryCheck check =
        Check(Program({"libengine.so.1", "libaudio.so.3", "libnowhere.so.9"}, "$ORIGIN/../lib"));
    ASSERT_EQ(check.status, plat::LibraryCheckStatus::Checked) << check.error;
    EXPECT_TRUE(check.is64Bit);
    EXPECT_EQ(check.machine, plat::kElfMachineX86_64);
    EXPECT_EQ(check.librariesFound, 2u);
    // The engine's own need is looked for with the engine's search (it has no RUNPATH).
    EXPECT_EQ(Names(check), (std::vector<std::string>{"libnowhere.so.9 for client",
                                                      "libphysics.so.2 for libengine.so.1"}));

    ElfLayout withOwnPath = Library({"libphysics.so.2"});
    withOwnPath.runpath = "${ORIGIN}/physics";
    testenv::WriteElf(dir_ / "game/lib/libengine.so.1", withOwnPath);
    testenv::WriteElf(dir_ / "game/lib/physics/libphysics.so.2", Library());
    check = Check(Program({"libengine.so.1", "libaudio.so.3"}, "$ORIGIN/../lib"));
    EXPECT_TRUE(check.missing.empty()) << Names(check)[0];
    EXPECT_EQ(check.librariesFound, 3u);
}

TEST_F(ProgramLibraries, LibrariesOfAnotherKindAreSkippedAsTheLoaderSkipsThem) {
    ElfLayout thirtyTwo = Library();
    thirtyTwo.is64Bit = false;
    thirtyTwo.machine = plat::kElfMachineX86;
    ElfLayout otherMachine = Library();
    otherMachine.machine = plat::kElfMachineAarch64;
    ElfLayout otherOrder = Library();
    otherOrder.bigEndian = true;
    testenv::WriteElf(dir_ / "game/lib32/libgfx.so.1", thirtyTwo);
    testenv::WriteElf(dir_ / "game/libarm/libgfx.so.1", otherMachine);
    testenv::WriteElf(dir_ / "game/libbig/libgfx.so.1", otherOrder);
    testenv::WriteFileText(dir_ / "game/libtext/libgfx.so.1", "INPUT(libother.so)\n");

    const char* wrongOnly =
        "$ORIGIN/../lib32:$ORIGIN/../libarm:$ORIGIN/../libbig:$ORIGIN/../libtext";
    EXPECT_EQ(Names(Check(Program({"libgfx.so.1"}, wrongOnly))),
              std::vector<std::string>{"libgfx.so.1 for client"});

    testenv::WriteElf(dir_ / "game/lib64/libgfx.so.1", Library());
    const std::string withRight = std::string(wrongOnly) + ":$ORIGIN/../lib64";
    const plat::LibraryCheck check = Check(Program({"libgfx.so.1"}, withRight.c_str()));
    EXPECT_TRUE(check.missing.empty());
    EXPECT_EQ(check.librariesFound, 1u);

    // A 32-bit program takes the 32-bit one.
    ElfLayout program32 = Program({"libgfx.so.1"}, "$ORIGIN/../lib64:$ORIGIN/../lib32");
    program32.is64Bit = false;
    program32.machine = plat::kElfMachineX86;
    const plat::LibraryCheck check32 = Check(program32);
    EXPECT_FALSE(check32.is64Bit);
    EXPECT_TRUE(check32.missing.empty());
}

TEST_F(ProgramLibraries, RpathLibraryPathAndRunpathTakeTheirTurns) {
    testenv::WriteElf(dir_ / "old/libold.so.1", Library({"libshared.so.1"}));
    testenv::WriteElf(dir_ / "old/libshared.so.1", Library());
    testenv::WriteElf(dir_ / "env/libenv.so.1", Library());

    // RPATH counts when there is no RUNPATH, for the program and for what it brings in.
    ElfLayout program = Program({"libold.so.1", "libenv.so.1"});
    program.rpath = (dir_ / "old").string();
    EXPECT_EQ(Names(Check(program)), std::vector<std::string>{"libenv.so.1 for client"});

    search_.libraryPath = "/nonexistent::" + (dir_ / "env").string();
    EXPECT_TRUE(Check(program).missing.empty());

    // With a RUNPATH the loader ignores the RPATH.
    program.runpath = (dir_ / "elsewhere").string();
    EXPECT_EQ(Names(Check(program)), std::vector<std::string>{"libold.so.1 for client"});

    // A folder named with a token the check does not expand might hold it: nothing is called
    // missing that the loader could find there.
    program.runpath = (dir_ / "elsewhere").string() + ":/opt/demo/$PLATFORM";
    const plat::LibraryCheck unsure = Check(program);
    EXPECT_EQ(unsure.status, plat::LibraryCheckStatus::Checked);
    EXPECT_TRUE(unsure.missing.empty()) << Names(unsure)[0];
}

TEST_F(ProgramLibraries, TheLoaderCacheAndTheSystemFoldersBelowTheSystemRoot) {
    ElfLayout thirtyTwo = Library();
    thirtyTwo.is64Bit = false;
    thirtyTwo.machine = plat::kElfMachineX86;
    testenv::WriteElf(search_.systemRoot / "opt/i386/libcache.so.1", thirtyTwo);
    testenv::WriteElf(search_.systemRoot / "opt/amd64/libcache.so.1", Library({"libdefault.so.4"}));
    testenv::WriteElf(search_.systemRoot / "usr/lib/x86_64-linux-gnu/libdefault.so.4", Library());
    testenv::WriteElf(search_.systemRoot / "usr/lib/i386-linux-gnu/libdefault.so.4", thirtyTwo);

    // Without a cache the library it names is not found.
    EXPECT_EQ(Names(Check(Program({"libcache.so.1"}))),
              std::vector<std::string>{"libcache.so.1 for client"});

    // The 32-bit entry comes first: a 64-bit program passes over it by its flags.
    PlantCache({{"libcache.so.1", "/opt/i386/libcache.so.1", 0x0003},
                {"libcache.so.1", "/opt/amd64/libcache.so.1", 0x0303}});
    plat::LibraryCheck check = Check(Program({"libcache.so.1"}));
    EXPECT_TRUE(check.missing.empty());
    EXPECT_EQ(check.librariesFound, 2u);

    ElfLayout program32 = Program({"libcache.so.1"});
    program32.is64Bit = false;
    program32.machine = plat::kElfMachineX86;
    check = Check(program32);
    EXPECT_TRUE(check.missing.empty());
    EXPECT_EQ(check.librariesFound, 1u);

    // An entry whose flags say 64-bit but whose file is 32-bit is not taken either.
    PlantCache({{"libcache.so.1", "/opt/i386/libcache.so.1", 0x0303}});
    EXPECT_EQ(Names(Check(Program({"libcache.so.1"}))),
              std::vector<std::string>{"libcache.so.1 for client"});

    // A damaged cache is passed over: the system folders still count.
    testenv::WriteFileText(search_.systemRoot / "etc/ld.so.cache", "glibc-ld.so.cache1.1\xff");
    EXPECT_TRUE(Check(Program({"libdefault.so.4"})).missing.empty());
}

TEST_F(ProgramLibraries, TheRunningTestProgramHasAllItsLibraries) {
    // The machine's own search: whatever this program needed, the loader found it.
    const plat::LibraryCheck check = plat::CheckProgramLibraries(
        "/proc/self/exe", plat::MachineLibrarySearch(fs::current_path()));
    ASSERT_EQ(check.status, plat::LibraryCheckStatus::Checked) << check.error;
    EXPECT_GT(check.librariesFound, 0u);
    EXPECT_TRUE(check.missing.empty()) << check.missing.front().name;
}

// A program naming thousands of libraries found nowhere, with a long folder list of its own and a
// longer one from the environment: the walk stops after a bounded number of looks and says it did
// not see everything, instead of trying every name in every folder (millions of looks here), and
// reads the environment's list once.
TEST_F(ProgramLibraries, HostileFolderListsAndNamesAreLookedThroughInBoundedTime) {
    // A file's own list is followed up to 128 folders; the environment's is followed whole.
    std::string ownFolders, folders;
    for (int i = 0; i < 2000; ++i) {
        const std::string folder = (i ? ":/f" : "/f") + std::to_string(i);
        if (i < 100)
            ownFolders += folder;
        folders += folder;
    }
    std::vector<std::string> needed;
    for (int i = 0; i < 3000; ++i)
        needed.push_back("libmissing" + std::to_string(i) + ".so");
    ElfLayout program = Program(needed);
    program.rpath = ownFolders;
    search_.libraryPath = folders;
    const auto start = std::chrono::steady_clock::now();
    const plat::LibraryCheck check = Check(program);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(check.status, plat::LibraryCheckStatus::Checked) << check.error;
    EXPECT_TRUE(check.truncated);
    // What was reported was looked for everywhere.
    ASSERT_FALSE(check.missing.empty());
    EXPECT_EQ(check.missing.front().name, "libmissing0.so");
    // Each name reported was looked for in every folder of the environment's list: no more of
    // them than the bound on lookups allows (counted, since a slow machine stretches any time).
    EXPECT_LE(check.missing.size() * 2000, plat::kMaxLibraryLookups);
    EXPECT_LT(took, std::chrono::seconds(10))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // An environment's list naming one folder tens of thousands of times is read once, not once
    // for each name looked for.
    search_.libraryPath.clear();
    for (int i = 0; i < 50000; ++i)
        search_.libraryPath += "/f0:";
    program.rpath.reset();
    const auto again = std::chrono::steady_clock::now();
    const plat::LibraryCheck repeated = Check(program);
    const auto tookAgain = std::chrono::steady_clock::now() - again;
    EXPECT_EQ(repeated.missing.size(), needed.size());
    EXPECT_LT(tookAgain, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(tookAgain).count() << " ms";
}

// A pipe (or a device) with a library's name is not a library, and is not even opened: opening
// it would wake a writer waiting on it, or start what the device does on open.
TEST_F(ProgramLibraries, APipeWithALibrarysNameIsNeverOpened) {
    const fs::path pipe = dir_ / "game/lib/libpipe.so.1";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> writerWoke{false};
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        writerWoke = true;
        if (fd >= 0)
            ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const plat::LibraryCheck check = Check(Program({"libpipe.so.1"}, "$ORIGIN/../lib"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writerWoke) << "the check opened the pipe";
    EXPECT_EQ(Names(check), std::vector<std::string>{"libpipe.so.1 for client"});
    // The test's own reader lets the writer go.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0)
        ::close(reader);
}

// "$ORIGIN" is the folder of the file that names the list, and that folder's own name may hold
// "$ORIGIN" (or "${ORIGIN}") as plain text: it is put in once, never expanded again.
TEST_F(ProgramLibraries, AFolderNamedLikeTheOriginTokenIsTakenAsItIs) {
    for (const char* folder : {"$ORIGIN", "x${ORIGIN}y", "$ORIGIN$"}) {
        SCOPED_TRACE(folder);
        const fs::path program = dir_ / "game" / folder / "client";
        testenv::WriteElf(program, Program({"libbeside.so.1", "libnowhere.so.2"}, "$ORIGIN"));
        testenv::WriteElf(dir_ / "game" / folder / "libbeside.so.1", Library());
        const plat::LibraryCheck check = plat::CheckProgramLibraries(program, search_);
        ASSERT_EQ(check.status, plat::LibraryCheckStatus::Checked) << check.error;
        EXPECT_EQ(check.librariesFound, 1u);
        EXPECT_EQ(Names(check), std::vector<std::string>{"libnowhere.so.2 for client"});
    }
}

// The peak resident memory of this process since the last reset, and now (kB); 0 when the system
// does not say.
size_t StatusKilobytes(const char* field) {
    const std::string status = testenv::ReadFileText("/proc/self/status");
    const size_t at = status.find(std::string(field) + ":");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + std::strlen(field) + 1));
}

// Each found library searches the RPATH folders of those that brought it in as well. A chain of
// libraries with long RPATH lists, ending in one that brings in hundreds more, must not hold the
// whole chain's folders once for each of them, nor a list's hundreds of folders each.
TEST_F(ProgramLibraries, RpathFoldersOfADeepChainAreHeldOnce) {
    // The working folder (an empty element), where every library of this case lies, and folders
    // that do not exist.
    std::string folders;
    for (int i = 0; i < 400; ++i)
        folders += ":/n" + std::to_string(i);
    constexpr int kDepth = 30;
    constexpr int kFanOut = 300;
    const auto withRpath = [&](std::vector<std::string> needed) {
        ElfLayout layout = Library(std::move(needed));
        layout.rpath = folders;
        return layout;
    };
    for (int depth = 0; depth < kDepth; ++depth) {
        std::vector<std::string> needed;
        if (depth + 1 < kDepth)
            needed.push_back("libdepth" + std::to_string(depth + 1) + ".so");
        else
            for (int i = 0; i < kFanOut; ++i)
                needed.push_back("libfan" + std::to_string(i) + ".so");
        testenv::WriteElf(dir_ / "game" / ("libdepth" + std::to_string(depth) + ".so"),
                          withRpath(needed));
    }
    for (int i = 0; i < kFanOut; ++i)
        testenv::WriteElf(dir_ / "game" / ("libfan" + std::to_string(i) + ".so"), withRpath({}));
    ElfLayout program = withRpath({"libdepth0.so"});
    program.type = 2;

    // Writing "5" resets the peak to the present size.
    testenv::WriteFileText("/proc/self/clear_refs", "5");
    const size_t before = StatusKilobytes("VmRSS");
    const plat::LibraryCheck check = Check(program);
    const size_t peak = StatusKilobytes("VmHWM");
    ASSERT_EQ(check.status, plat::LibraryCheckStatus::Checked) << check.error;
    EXPECT_EQ(check.librariesFound, size_t(kDepth + kFanOut));
    EXPECT_TRUE(check.missing.empty());
    if (before == 0 || peak == 0)
        GTEST_SKIP() << "the system does not tell the memory in use";
    // Held once: some megabytes. Once per library: more than a gigabyte.
    EXPECT_LT(peak - std::min(peak, before), size_t(128) << 10) << "kB";
}

// Past the folders followed of a list, what the rest might hold is neither found nor called
// missing.
TEST_F(ProgramLibraries, FoldersPastThoseFollowedLeaveTheSearchUnsure) {
    std::string folders;
    for (int i = 0; i < 200; ++i)
        folders += "/n" + std::to_string(i) + ":";
    folders += "$ORIGIN/../far";
    testenv::WriteElf(dir_ / "game/far/libfar.so.1", Library());
    ElfLayout program = Program({"libfar.so.1"});
    program.rpath = folders;
    plat::LibraryCheck check = Check(program);
    ASSERT_EQ(check.status, plat::LibraryCheckStatus::Checked) << check.error;
    EXPECT_EQ(check.librariesFound, 0u);
    EXPECT_TRUE(check.missing.empty()) << Names(check)[0];

    // The same folder named again and again is one folder.
    folders.clear();
    for (int i = 0; i < 200; ++i)
        folders += "/n0:";
    folders += "$ORIGIN/../far";
    program.rpath = folders;
    check = Check(program);
    EXPECT_EQ(check.librariesFound, 1u);
}

TEST_F(ProgramLibraries, ScriptsAndUnreadableOrDamagedPrograms) {
    const fs::path script = dir_ / "game/start.sh";
    testenv::WriteFileText(script, "#!/bin/sh\nexec ./client \"$@\"\n");
    EXPECT_EQ(plat::CheckProgramLibraries(script, search_).status,
              plat::LibraryCheckStatus::NotElf);

    plat::LibraryCheck absent = plat::CheckProgramLibraries(dir_ / "game/none", search_);
    EXPECT_EQ(absent.status, plat::LibraryCheckStatus::Unreadable);
    EXPECT_FALSE(absent.error.empty());
    EXPECT_EQ(plat::CheckProgramLibraries(dir_ / "game", search_).status,
              plat::LibraryCheckStatus::Unreadable);

    // Every cut of a good file is refused cleanly: the names come last.
    const std::vector<uint8_t> whole = testenv::BuildElf(Program({"libgfx.so.1"}, "$ORIGIN"));
    for (size_t size = 0; size < whole.size(); ++size) {
        plat::ElfLibraryInfo info;
        std::string error;
        const plat::ElfReadResult result =
            plat::ReadElfLibraryInfo(whole.data(), size, info, error);
        EXPECT_EQ(result, size < 16 ? plat::ElfReadResult::NotElf : plat::ElfReadResult::Malformed)
            << size;
        if (result == plat::ElfReadResult::Malformed) {
            EXPECT_FALSE(error.empty());
        }
    }
    const fs::path cut = dir_ / "game/cut";
    testenv::WriteFileBytes(cut, whole.data(), whole.size() - 1);
    const plat::LibraryCheck damaged = plat::CheckProgramLibraries(cut, search_);
    EXPECT_EQ(damaged.status, plat::LibraryCheckStatus::Malformed);
    EXPECT_FALSE(damaged.error.empty());
}

TEST(ElfLibraryInfo, EveryClassAndByteOrderAndDamagedFields) {
    struct Form {
        bool is64Bit;
        bool bigEndian;
    };
    for (const Form form :
         {Form{true, false}, Form{false, false}, Form{true, true}, Form{false, true}}) {
        ElfLayout layout;
        layout.is64Bit = form.is64Bit;
        layout.bigEndian = form.bigEndian;
        layout.machine = 20;
        layout.needed = {"liba.so.1", "libb.so.2"};
        layout.rpath = "/r";
        layout.runpath = "$ORIGIN/lib";
        const std::vector<uint8_t> bytes = testenv::BuildElf(layout);
        plat::ElfLibraryInfo info;
        std::string error;
        ASSERT_EQ(plat::ReadElfLibraryInfo(bytes.data(), bytes.size(), info, error),
                  plat::ElfReadResult::Ok)
            << error;
        EXPECT_EQ(info.is64Bit, form.is64Bit);
        EXPECT_EQ(info.bigEndian, form.bigEndian);
        EXPECT_EQ(info.machine, 20);
        EXPECT_EQ(info.needed, layout.needed);
        EXPECT_EQ(info.rpath, "/r");
        EXPECT_EQ(info.runpath, "$ORIGIN/lib");
    }

    // One field of a good 64-bit little-endian file changed at a time.
    const std::vector<uint8_t> good = testenv::BuildElf(Program({"liba.so.1"}));
    const size_t dynamicOffset = 64 + 2 * 56;
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const Damage damages[] = {
        {"class", 4, {9}},
        {"byte order", 5, {0}},
        {"type: relocatable", 16, {1}},
        {"program header size", 54, {55}},
        {"program headers past the end", 32, {0xf0, 0xff, 0xff}},
        {"dynamic section past the end", 64 + 56 + 8, {0xff, 0xff, 0xff, 0x0f}},
        {"dynamic section too large", 64 + 56 + 32, {0, 0, 0, 0x10}},
        {"needed name past the strings", dynamicOffset + 8, {0xff}},
        {"string table outside the segments", dynamicOffset + 16 + 8, {0, 0, 0, 0x70}},
        {"string table without its size", dynamicOffset + 32, {11}},
        {"unterminated name", good.size() - 1, {'x'}},
    };
    for (const Damage& damage : damages) {
        std::vector<uint8_t> bytes = good;
        std::copy(damage.bytes.begin(), damage.bytes.end(), bytes.begin() + damage.at);
        plat::ElfLibraryInfo info;
        std::string error;
        EXPECT_EQ(plat::ReadElfLibraryInfo(bytes.data(), bytes.size(), info, error),
                  plat::ElfReadResult::Malformed)
            << damage.what;
        EXPECT_FALSE(error.empty()) << damage.what;
    }
}

// Every needed entry of a small file may name the same long text, and the walk holds hundreds of
// files at once: the names a file gives are bounded together (real ones stay far below).
TEST(ElfLibraryInfo, NamesTooLongTogetherAreRefused) {
    struct Case {
        const char* what;
        size_t names;
        size_t nameBytes;
        bool ok;
    };
    for (const Case& c : {Case{"many ordinary names", 1000, 40, true},
                          Case{"a few very long names", 20, 4000, false},
                          Case{"thousands of names", 4000, 40, false}}) {
        SCOPED_TRACE(c.what);
        ElfLayout layout = Library();
        for (size_t i = 0; i < c.names; ++i) {
            std::string name = "lib" + std::to_string(i) + ".so";
            name.resize(c.nameBytes, 'x');
            layout.needed.push_back(name);
        }
        const std::vector<uint8_t> bytes = testenv::BuildElf(layout);
        plat::ElfLibraryInfo info;
        std::string error;
        const plat::ElfReadResult result =
            plat::ReadElfLibraryInfo(bytes.data(), bytes.size(), info, error);
        EXPECT_EQ(result, c.ok ? plat::ElfReadResult::Ok : plat::ElfReadResult::Malformed) << error;
        if (c.ok) {
            EXPECT_EQ(info.needed.size(), c.names);
        }
    }
}

TEST(LoaderCache, EntriesAndDamage) {
    const std::vector<uint8_t> cache =
        testenv::BuildLoaderCache({{"libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1", 0x0303},
                                   {"libz.so.1", "/lib/i386-linux-gnu/libz.so.1", 0x0003}});
    std::vector<plat::LoaderCacheEntry> entries;
    std::string error;
    ASSERT_TRUE(plat::ParseLoaderCache(cache.data(), cache.size(), entries, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "libz.so.1");
    EXPECT_EQ(entries[1].path, "/lib/i386-linux-gnu/libz.so.1");
    EXPECT_EQ(entries[0].flags, 0x0303u);

    for (size_t size = 0; size < cache.size(); ++size) {
        EXPECT_FALSE(plat::ParseLoaderCache(cache.data(), size, entries, error)) << size;
        EXPECT_TRUE(entries.empty());
    }
    std::vector<uint8_t> hugeCount = cache;
    hugeCount[23] = 0x7f;
    EXPECT_FALSE(plat::ParseLoaderCache(hugeCount.data(), hugeCount.size(), entries, error));
}

// Entries may share their texts: a small cache whose thousands of entries all name one long path
// would stand for gigabytes of copies. Texts longer than a path and too many bytes of texts
// together are refused.
TEST(LoaderCache, SharedOrOverlongTextsAreBounded) {
    const auto sharing = [](size_t count, size_t pathBytes) {
        std::vector<testenv::CacheEntryLayout> layout(count, {"libz.so.1", "/l"});
        layout[0].path = "/" + std::string(pathBytes - 1, 'p');
        std::vector<uint8_t> bytes = testenv::BuildLoaderCache(layout);
        // Every entry's path is the first one's.
        for (size_t i = 1; i < count; ++i)
            std::copy_n(bytes.begin() + 48 + 8, 4, bytes.begin() + 48 + 24 * i + 8);
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"a few entries sharing a path", sharing(10, 4000), true},
        {"a path longer than a path may be", sharing(1, 5000), false},
        {"thousands of entries sharing a long path", sharing(5000, 4000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<plat::LoaderCacheEntry> entries;
        std::string error;
        EXPECT_EQ(plat::ParseLoaderCache(c.bytes.data(), c.bytes.size(), entries, error), c.ok)
            << error;
        EXPECT_EQ(entries.empty(), !c.ok);
    }
}
