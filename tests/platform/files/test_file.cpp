/*
 * Exercises the POSIX file layer: FileHandle open modes, close-on-exec descriptors, moves,
 * failures on a closed handle or a full device, and positional reads that leave the file position
 * alone and serve two threads at once. It also covers MoveFileNoReplace and regular-file
 * identities, looked up by whole path or through a FileIdentities object that keeps a folder open
 * between lookups. FolderHandle is tested for listing, removing and opening names of its own
 * folder only. IsChangeableByRootAlone accepts root-owned files and folders and rejects other
 * owners, open write access without the sticky bit, and links. Each test builds its files under
 * its own testenv::TempDir.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

TEST(FileHandle, DescriptorsAreNotInheritedByChildren) {
    testenv::TempDir dir;
    plat::FileHandle file;
    ASSERT_TRUE(file.Open((dir / "f").string(), plat::FileOpen::WriteAlways));
    // The only way to see the descriptor flags is through /proc: find our fd by its target.
    bool found = false;
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error_code form makes an entry whose link can't be read count as a mismatch instead
        // of throwing.
        if (fs::read_symlink(entry.path(), ec) != dir / "f")
            continue;
        // A /proc/self/fd entry's name is the descriptor number.
        int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        found = true;
    }
    // found makes sure the loop checked something rather than passing with no match.
    EXPECT_TRUE(found);
}

TEST(FileHandle, MoveTransfersOwnership) {
    testenv::TempDir dir;
    plat::FileHandle a;
    ASSERT_TRUE(a.Open((dir / "f").string(), plat::FileOpen::ReadWriteAlways));
    // Construction and assignment from a handle both leave the source invalid, while the target
    // keeps the open file and the bytes written through it.
    plat::FileHandle b(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_TRUE(b.Write("data", 4));
    plat::FileHandle c;
    c = std::move(b);
    EXPECT_EQ(c.Size(), 4);
    // A moved-from handle fails writes and reports EBADF as its last error.
    EXPECT_FALSE(b.Write("x", 1));
    EXPECT_EQ(b.LastError(), EBADF);
}

TEST(FileHandle, ClosedHandleFailsEverything) {
    plat::FileHandle file;
    // got starts at 7 to show that a failing Read still sets the count to 0.
    uint32_t got = 7;
    char byte;
    EXPECT_FALSE(file.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Seek(0));
    EXPECT_FALSE(file.SetEndOfFile());
    EXPECT_FALSE(file.Flush());
    // Size reports -1, not a byte count, when there is no file.
    EXPECT_EQ(file.Size(), -1);
    EXPECT_FALSE(file.Close());
}

TEST(FileHandle, ReadsAtAnOffsetLeaveThePositionAndServeThreadsAtOnce) {
    testenv::TempDir dir;
    std::string content(1 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 131 + (i >> 9));
    plat::FileHandle file;
    ASSERT_TRUE(file.Open((dir / "f").string(), plat::FileOpen::ReadWriteAlways));
    ASSERT_TRUE(file.Write(content.data(), uint32_t(content.size())));
    // The position is set to 5 so the Read after the positional reads can show they left it there.
    ASSERT_TRUE(file.Seek(5));

    struct Case {
        uint64_t offset;
        uint32_t count;
        uint32_t expected;  // bytes read: short only past the end
    };
    // The cases are: the start, a read from 4093 ending exactly at 8192, one 3 bytes before the
    // end that yields only 3, and one at the end and one far beyond it, both succeeding with 0
    // bytes.
    const Case cases[] = {{0, 16, 16},
                          {4093, 4099, 4099},
                          {(1 << 20) - 3, 10, 3},
                          {1 << 20, 4, 0},
                          {uint64_t(1) << 40, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string got(c.count, '?');
        // got is prefilled with '?' and n with 99, so output left untouched fails the checks.
        uint32_t n = 99;
        ASSERT_TRUE(file.ReadAt(c.offset, got.data(), c.count, &n));
        ASSERT_EQ(n, c.expected);
        EXPECT_EQ(got.substr(0, n),
                  content.substr(std::min<uint64_t>(c.offset, content.size()), n));
    }
    // The position stayed where Seek put it.
    char byte = 0;
    uint32_t n = 0;
    ASSERT_TRUE(file.Read(&byte, 1, &n));
    EXPECT_EQ(byte, content[5]);

    // Two threads reading through the one handle each get the bytes they asked for.
    std::atomic<int> wrong{0};
    // Each thread reads 1000-byte pieces from its own start and step (4100 or 4106 bytes), so
    // their reads interleave at different offsets through the one handle. Any failed, short or
    // wrong piece is counted.
    const auto reader = [&](uint64_t stride) {
        std::string piece(1000, '\0');
        // at + 1000 stays within the content, so every read should return exactly 1000 bytes.
        for (uint64_t at = stride; at + piece.size() <= content.size(); at += 4099 + stride) {
            uint32_t got = 0;
            if (!file.ReadAt(at, piece.data(), uint32_t(piece.size()), &got) ||
                got != piece.size() || piece != content.substr(at, piece.size()))
                ++wrong;
        }
    };
    std::thread a(reader, 1), b(reader, 7);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);

    plat::FileHandle closed;
    int error = 0;
    // The optional last argument receives the error code, and a closed handle gives EBADF.
    EXPECT_FALSE(closed.ReadAt(0, &byte, 1, &n, &error));
    EXPECT_EQ(error, EBADF);
}

TEST(FileHandle, WriteToAFullDeviceIsAFailure) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    plat::FileHandle file;
    // /dev/full opens for writing but fails every write with ENOSPC, which LastError must report.
    ASSERT_TRUE(file.Open("/dev/full", plat::FileOpen::WriteAlways));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.LastError(), ENOSPC);
}

TEST(MoveNoReplace, NeverOverwrites) {
    testenv::TempDir dir;
    testenv::WriteFileText(dir / "a", "a");
    testenv::WriteFileText(dir / "b", "b");
    // A move onto an existing name fails and leaves both files' contents as they were.
    EXPECT_FALSE(plat::MoveFileNoReplace((dir / "a").string(), (dir / "b").string()));
    EXPECT_EQ(testenv::ReadFileText(dir / "b"), "b");
    EXPECT_EQ(testenv::ReadFileText(dir / "a"), "a");
    // A free name takes the file, and the old name is gone.
    EXPECT_TRUE(plat::MoveFileNoReplace((dir / "a").string(), (dir / "c").string()));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(testenv::ReadFileText(dir / "c"), "a");
}

TEST(FileHandle, ReadingWithoutLinkRefusesALinkAtTheName) {
    testenv::TempDir dir;
    std::ofstream(dir / "target") << "content";
    fs::create_symlink(dir / "target", dir / "link");
    struct Case {
        const char* name;
        plat::FileOpen mode;
        bool opens;
    };
    // The plain file opens in no-link mode. A link at the name is refused with ELOOP, while the
    // ordinary read mode follows the same link to the 7-byte target.
    for (const Case& c : {Case{"target", plat::FileOpen::ReadExistingNoLink, true},
                          Case{"link", plat::FileOpen::ReadExistingNoLink, false},
                          Case{"link", plat::FileOpen::ReadExisting, true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.opens ? " opens" : " refused"));
        plat::FileHandle file;
        EXPECT_EQ(file.Open((dir / c.name).string(), c.mode), c.opens);
        if (c.opens) {
            // The advice is given on an opened file only. The size then shows the handle sees the
            // target's 7 bytes.
            file.AdviseSequentialOnce();
            EXPECT_EQ(file.Size(), 7);
        } else {
            EXPECT_EQ(file.LastError(), ELOOP);
        }
    }
}

// Removing through an open folder takes names of that folder only and never follows a link.
// The identity by name is that of the regular file the name holds, never of what a link at the
// name points to: a recorded file's identity is matched by its own file only.
TEST(RegularFileIdentity, OnlyARegularFileAtTheNameHasOne) {
    testenv::TempDir dir;
    const fs::path file = dir / "game.pak";
    std::ofstream(file) << "content";
    plat::FileHandle open;
    plat::FileIdentity byDescriptor;
    ASSERT_TRUE(open.Open(file.string(), plat::FileOpen::ReadExisting));
    // The identity from the open descriptor and the one by name must match for the same file.
    ASSERT_TRUE(open.Identity(byDescriptor));
    plat::FileIdentity byName;
    ASSERT_TRUE(plat::RegularFileIdentity(file.string(), byName));
    EXPECT_EQ(byName, byDescriptor);

    fs::create_symlink(file, dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A link to a regular file, a folder, a fifo and a missing name each give no identity.
    for (const char* name : {"link", "folder", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        plat::FileIdentity none;
        EXPECT_FALSE(plat::RegularFileIdentity((dir / name).string(), none));
    }
}

// Asked for files of several folders in turn, the identities keeping a folder open are those of
// the whole paths: a file, a link, a folder, a fifo or nothing at a name, in the folder kept open
// or in another one.
TEST(RegularFileIdentity, AFolderKeptOpenGivesWhatTheWholePathGives) {
    testenv::TempDir dir;
    fs::create_directories(dir / "a" / "sub");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a" / "one") << "1";
    std::ofstream(dir / "a" / "two") << "22";
    std::ofstream(dir / "b" / "one") << "333";
    fs::create_symlink(dir / "a" / "one", dir / "a" / "link");
    ASSERT_EQ(mkfifo((dir / "b" / "fifo").c_str(), 0600), 0);
    // A link on the way is followed, as the lookup of the whole path follows it.
    fs::create_directory_symlink(dir / "b", dir / "to-b");
    const std::string base = dir.path().string();
    // The list switches folders and comes back (a, b, a, to-b, b, a), repeats a path, and includes
    // a missing folder, a trailing slash and a relative name. The kept folder is thereby both
    // reused and replaced.
    const std::vector<std::string> paths = {
        base + "/a/one",  base + "/a/two",    base + "/a/link", base + "/a/sub",
        base + "/b/one",  base + "/b/fifo",   base + "/a/two",  base + "/a/missing",
        base + "/no/one", base + "/to-b/one", base + "/b/one",  base + "/a/",
        "relative-name",  base + "/a/one",
    };
    plat::FileIdentities identities;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        plat::FileIdentity whole;
        plat::FileIdentity kept;
        const bool byWhole = plat::RegularFileIdentity(path, whole);
        // The kept lookup must succeed exactly when the whole-path lookup does, and give the same
        // identity when both succeed.
        EXPECT_EQ(identities.RegularFileIdentity(path, kept), byWhole);
        if (byWhole) {
            EXPECT_EQ(kept, whole);
        }
    }
    plat::FileIdentity one;
    // After the loop ended in folder a, asking for b/one again must give its own 3-byte file, not
    // a/one's.
    ASSERT_TRUE(identities.RegularFileIdentity(base + "/b/one", one));
    EXPECT_EQ(one.size, 3u);
}

TEST(FolderHandle, RemovesNamesOfItsOwnFolderOnly) {
    testenv::TempDir dir;
    testenv::TempDir outside;
    fs::create_directories(dir / "full");
    std::ofstream(dir / "full" / "f") << "x";
    fs::create_directories(dir / "empty");
    std::ofstream(dir / "file") << "x";
    std::ofstream(outside / "victim") << "keep";
    fs::create_directories(outside / "emptydir");
    fs::create_symlink(outside / "victim", dir / "filelink");
    fs::create_symlink(outside / "emptydir", dir / "dirlink");
    plat::FolderHandle folder;
    ASSERT_TRUE(folder.Open(dir.path().string()));

    std::vector<plat::FolderEntry> entries;
    // The listing reports links as links whatever they point to, and holds exactly the five names,
    // with no entry for the folder itself or its parent.
    ASSERT_TRUE(folder.List(entries));
    std::map<std::string, plat::FolderEntryKind> kinds;
    for (const plat::FolderEntry& entry : entries)
        kinds[entry.name] = entry.kind;
    const std::map<std::string, plat::FolderEntryKind> expected = {
        {"full", plat::FolderEntryKind::Folder},  {"empty", plat::FolderEntryKind::Folder},
        {"file", plat::FolderEntryKind::File},    {"filelink", plat::FolderEntryKind::Link},
        {"dirlink", plat::FolderEntryKind::Link},
    };
    EXPECT_EQ(kinds, expected);

    struct Case {
        const char* name;
        bool asFolder;
        bool removed;
    };
    // Refused are a folder that still holds a file, a link to a folder removed as a folder, and a
    // parent reference. Removed are the empty folder, the file, and both links removed as files,
    // which takes the links alone.
    for (const Case& c :
         {Case{"full", true, false}, Case{"dirlink", true, false}, Case{"../", false, false},
          Case{"empty", true, true}, Case{"file", false, true}, Case{"filelink", false, true},
          Case{"dirlink", false, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.asFolder ? folder.RemoveEmptyFolder(c.name) : folder.RemoveFile(c.name),
                  c.removed);
    }
    EXPECT_TRUE(fs::exists(dir / "full" / "f"));
    EXPECT_FALSE(fs::exists(dir / "empty"));
    EXPECT_FALSE(fs::exists(dir / "file"));
    // The links' targets outside stay as they were.
    EXPECT_EQ(testenv::ReadFileText(outside / "victim"), "keep");
    EXPECT_TRUE(fs::is_directory(outside / "emptydir"));
}

// A file opened by its folder's handle lands in that folder even after the folder's name was
// swapped for a link; a link at the file's own name, or a path, is refused.
TEST(FolderHandle, OpensFilesInItsOwnFolderOnly) {
    testenv::TempDir dir;
    testenv::TempDir outside;
    fs::create_directories(dir / "parts");
    std::ofstream(outside / "victim") << "keep";
    fs::create_symlink(outside / "victim", dir / "parts" / "filelink");
    plat::FolderHandle folder;
    ASSERT_TRUE(folder.Open((dir / "parts").string()));
    // The folder is renamed and its old name now links outside, so anything resolved by path would
    // land outside while the handle still refers to the moved folder.
    fs::rename(dir / "parts", dir / "moved");
    fs::create_directory_symlink(outside.path(), dir / "parts");

    plat::FileHandle file;
    ASSERT_TRUE(folder.OpenFile("new", plat::FileOpen::ReadWriteAlways, file));
    ASSERT_TRUE(file.Write("x", 1));
    EXPECT_TRUE(fs::exists(dir / "moved" / "new"));
    EXPECT_FALSE(fs::exists(outside / "new"));
    // A link at the name, a parent step, an empty name and a name with a slash are each refused,
    // and the handle stays closed.
    for (const char* name : {"filelink", "../victim", "", "sub/file"}) {
        SCOPED_TRACE(name);
        plat::FileHandle refused;
        EXPECT_FALSE(folder.OpenFile(name, plat::FileOpen::ReadWriteAlways, refused));
        EXPECT_FALSE(refused.IsValid());
    }
    EXPECT_EQ(testenv::ReadFileText(outside / "victim"), "keep");
}

namespace {

// What root runs from the file must stay root's: the file and each folder on its way.
TEST(RootOnlyFile, EverythingOnTheWayMustBeRootsAndClosedToOthers) {
    // Files owned by root, and the chown to another owner, can only be set up when running as
    // root.
    if (geteuid() != 0)
        GTEST_SKIP() << "ownership by root needs root";
    testenv::TempDir dir;
    const fs::path base = dir.path() / "base";
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> make;
        bool trusted;
    };
    // Makes the folder chain, writes prog in it with the given mode and returns its path; the
    // folders keep the mode create_directories gives them.
    const auto file = [](const fs::path& folder, unsigned mode) {
        fs::create_directories(folder);
        testenv::WriteFileText(folder / "prog", "x");
        fs::permissions(folder / "prog", fs::perms(mode));
        return folder / "prog";
    };
    // A sticky folder writable by all is accepted above a closed root-owned folder. Group write on
    // the file, others' write on its folder, another owner of the file or a folder, a link at the
    // name or on the way, and a missing file are each rejected.
    const Case cases[] = {
        {"root's file in root's folders", [&](const fs::path& f) { return file(f, 0755); }, true},
        {"group may write the file", [&](const fs::path& f) { return file(f, 0775); }, false},
        {"others may write the folder",
         [&](const fs::path& f) {
             const fs::path p = file(f, 0755);
             fs::permissions(f, fs::perms(0777));
             return p;
         },
         false},
        {"a sticky folder open to all above a root folder",
         [&](const fs::path& f) {
             fs::create_directories(f / "inner");
             fs::permissions(f, fs::perms(01777));
             return file(f / "inner", 0755);
         },
         true},
        {"the file belongs to another user",
         [&](const fs::path& f) {
             const fs::path p = file(f, 0755);
             EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
             return p;
         },
         false},
        {"a folder on the way belongs to another user",
         [&](const fs::path& f) {
             const fs::path p = file(f / "inner", 0755);
             EXPECT_EQ(chown((f / "inner").c_str(), 65534, 65534), 0);
             return p;
         },
         false},
        {"a link at the file's name",
         [&](const fs::path& f) {
             const fs::path p = file(f, 0755);
             fs::create_symlink(p, f / "link");
             return f / "link";
         },
         false},
        {"a link on the way",
         [&](const fs::path& f) {
             file(f / "real", 0755);
             fs::create_directory_symlink(f / "real", f / "linked");
             return f / "linked" / "prog";
         },
         false},
        {"missing", [&](const fs::path& f) { return f / "none"; }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own numbered folder under base, so the cases can't disturb one
        // another.
        const fs::path path = c.make(base / std::to_string(n++));
        EXPECT_EQ(plat::IsChangeableByRootAlone(path.string()), c.trusted);
    }
    // A relative path is rejected outright.
    EXPECT_FALSE(plat::IsChangeableByRootAlone("relative/prog"));

    // Asked for a folder: the folder itself is held to the same rule, and a file is no folder.
    const fs::path folders = base / "folders";
    fs::create_directories(folders / "closed");
    fs::create_directories(folders / "open");
    fs::permissions(folders / "open", fs::perms(0777));
    fs::create_directory_symlink(folders / "closed", folders / "linked");
    testenv::WriteFileText(folders / "file", "x");
    const struct {
        const char* name;
        bool trusted;
    } kinds[] = {{"closed", true}, {"open", false}, {"linked", false}, {"file", false}};
    // In folder mode, the closed folder passes, while the folder writable by others, the link to
    // the closed folder and a plain file are each refused.
    for (const auto& k : kinds)
        EXPECT_EQ(
            plat::IsChangeableByRootAlone((folders / k.name).string(), plat::RootAloneKind::Folder),
            k.trusted)
            << k.name;
}

}  // namespace
