// Whole-file replacement for the tools: all or nothing, never through a link, modes kept.
#include "platform/files/replace_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// kNew is the three bytes every replacement writes.
const uint8_t kNew[] = {'n', 'e', 'w'};

// kWriter gives the longest decimal pid, seven digits, so temporary names reach their longest
// form.
constexpr int kWriter = 4194304;  // the largest pid Linux hands out

// EntriesIn counts only the folder's direct entries; the tests use it to show that no temporary
// file was left beside the target.
size_t EntriesIn(const fs::path& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

}  // namespace

TEST(ReplaceFile, KeepsTheModeAndReplacesALinkInsteadOfFollowingIt) {
    testenv::TempDir temp;
    testenv::WriteFileText(temp / "tool", "old");
    fs::permissions(temp / "tool", fs::perms(0750));
    std::string error;
    ASSERT_TRUE(plat::ReplaceFileAtomically(temp / "tool", kNew, sizeof kNew, error)) << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "tool"), "new");
    EXPECT_EQ(fs::status(temp / "tool").permissions(), fs::perms(0750));

    testenv::WriteFileText(temp / "victim", "precious");
    fs::create_symlink(temp / "victim", temp / "link");
    // Replacing through the name link writes a new regular file there, so the victim keeps its
    // content.
    ASSERT_TRUE(plat::ReplaceFileAtomically(temp / "link", kNew, sizeof kNew, error)) << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(temp / "link"));
    // The three entries are tool, victim and the replaced link.
    EXPECT_EQ(EntriesIn(temp.path()), 3u);

    // A failed replacement leaves the target and no temporary file.
    fs::create_directories(temp / "folder" / "inside");
    EXPECT_FALSE(plat::ReplaceFileAtomically(temp / "folder", kNew, sizeof kNew, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(temp / "folder" / "inside"));
    // The four entries are tool, victim, link and folder, with no temporary file from the failed
    // attempt.
    EXPECT_EQ(EntriesIn(temp.path()), 4u);
}

// A link on the way, a dot-dot escape and a path below a link are all refused, and outside stays
// empty. Missing folders such as a/b are made on the way. A folder standing where the file should
// go is refused and left in place.
TEST(ReplaceFile, BelowARootNeverLeavesItThroughALinkOrDotDot) {
    testenv::TempDir temp;
    fs::create_directories(temp / "root");
    fs::create_directories(temp / "outside");
    fs::create_directory_symlink(temp / "outside", temp / "root" / "sub");
    std::string error;
    for (const char* relative : {"sub/f.txt", "a/../../outside/f.txt", "sub/deeper/f.txt"}) {
        EXPECT_FALSE(plat::ReplaceFileBelow(temp / "root", relative, kNew, sizeof kNew, error))
            << relative;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(EntriesIn(temp / "outside"), 0u);
    EXPECT_FALSE(plat::MakeFoldersBelow(temp / "root", "sub/x", error));

    ASSERT_TRUE(plat::ReplaceFileBelow(temp / "root", "a/b/f.txt", kNew, sizeof kNew, error))
        << error;
    EXPECT_EQ(testenv::ReadFileText(temp / "root" / "a" / "b" / "f.txt"), "new");
    fs::create_directories(temp / "root" / "dir");
    EXPECT_FALSE(plat::ReplaceFileBelow(temp / "root", "dir", kNew, sizeof kNew, error));
    EXPECT_TRUE(fs::is_directory(temp / "root" / "dir"));
}

// The mode is copied only from a regular file owned by the caller; otherwise it is 0644. A link's
// target mode is ignored and the link itself is replaced. Cases that need root to give a file away
// are skipped when not running as root.
TEST(ReplaceFile, TakesTheModeOnlyFromARegularFileOfOurs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        fs::perms expected;
        bool needsRoot;
    };
    const auto file = [](fs::perms mode) {
        return [mode](const fs::path& at) {
            testenv::WriteFileText(at, "old");
            fs::permissions(at, mode);
        };
    };
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, fs::perms(0644), false},
        {"our executable", file(fs::perms(0750)), fs::perms(0750), false},
        {"our file that all may write", file(fs::perms(0666)), fs::perms(0666), false},
        {"a link to our executable",
         [](const fs::path& at) {
             testenv::WriteFileText(at.string() + ".target", "old");
             fs::permissions(at.string() + ".target", fs::perms(0755));
             fs::create_symlink(at.string() + ".target", at);
         },
         fs::perms(0644), false},
        {"another user's file that all may write",
         [&file](const fs::path& at) {
             file(fs::perms(0666))(at);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         fs::perms(0644), true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // giving a file to another user needs root
        testenv::TempDir temp;
        c.plant(temp / "target");
        std::string error;
        ASSERT_TRUE(plat::ReplaceFileAtomically(temp / "target", kNew, sizeof kNew, error))
            << c.what << ": " << error;
        // symlink_status checks the name itself, so a link left in place would fail here instead
        // of passing with its target's mode.
        EXPECT_EQ(fs::symlink_status(temp / "target").permissions(), c.expected) << c.what;
        EXPECT_EQ(testenv::ReadFileText(temp / "target"), "new") << c.what;
    }
}

// The longest target keeping the long form is 226 bytes: 226 + 29 = 255. At 227 the sum is 256, so
// the short form is used, and it does not start with the target name.
TEST(ReplaceFile, TemporaryNamesFitAFolderAndNameTheirWriter) {
    // With a 7-digit pid the long form adds 29 bytes; 255 is the longest name.
    struct Case {
        std::string target;
        bool extendsTarget;
    };
    const Case cases[] = {
        {"CUD.dat", true},
        {std::string(226, 'n'), true},
        {std::string(227, 'n'), false},
        {std::string(255, 'n'), false},
    };
    for (const Case& c : cases) {
        const std::string name = plat::ReplaceTemporaryName(c.target, kWriter, 0xfedcba9876543210);
        EXPECT_LE(name.size(), 255u) << c.target.size();
        EXPECT_EQ(name.starts_with(c.target + "."), c.extendsTarget) << name;
        // The writer pid is read back from either form. With another target only the short form
        // still yields the pid, and the long form gives 0.
        EXPECT_EQ(plat::ReplaceTemporaryWriter(name, c.target), kWriter) << name;
        // The short form names no target: it is recognised beside any file.
        EXPECT_EQ(plat::ReplaceTemporaryWriter(name, "other"), c.extendsTarget ? 0 : kWriter)
            << name;
    }

    // End to end at the longest name, the temporary must use the short form, and after the commit
    // only the target remains.
    testenv::TempDir temp;
    const std::string longest(255, 'n');
    std::string error;
    ASSERT_TRUE(plat::ReplaceFileAtomically(temp / longest, kNew, sizeof kNew, error)) << error;
    EXPECT_EQ(testenv::ReadFileText(temp / longest), "new");
    EXPECT_EQ(EntriesIn(temp.path()), 1u);
}

namespace {

size_t OpenDescriptors() {
    return EntriesIn("/proc/self/fd");
}

// The pattern changes with the index, so a swapped, shifted or cut file shows. For index 0 the
// first bytes are a, h, o (steps of 7).
std::string ContentOf(size_t index, size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = char('a' + (i * 7 + index) % 26);
    return content;
}

}  // namespace

// Files written in a row with their bytes sent to the disk behind the writing: each ends up
// exactly as written (small ones left to the kernel, others handed over whole or a window at a
// time, not on a page boundary), an abandoned one leaves the old file, and the descriptors held for
// the pieces on their way stay within the trail.
TEST(ReplaceFile, WrittenBehindFilesKeepTheirBytesAndHoldBoundedDescriptors) {
    testenv::TempDir dir;
    const fs::path root = dir.path();
    const size_t before = OpenDescriptors();
    plat::WriteBehind behind;
    std::string error;
    // All files share one WriteBehind. Each is left unsynced, sent in 65536-byte pieces, and then
    // committed or abandoned.
    const auto write = [&](const fs::path& relative, const std::string& content, bool commit) {
        plat::FileReplacement replacement;
        replacement.LeaveUnsynced();
        replacement.WriteBehindWith(&behind);
        ASSERT_TRUE(replacement.Begin(root, relative, error)) << error;
        // Pieces of the size an archive reader hands out.
        for (size_t at = 0; at < content.size(); at += 65536) {
            const size_t step = std::min<size_t>(65536, content.size() - at);
            ASSERT_TRUE(replacement.Write(reinterpret_cast<const uint8_t*>(content.data()) + at,
                                          step, error))
                << error;
        }
        if (commit)
            ASSERT_TRUE(replacement.Commit(error)) << error;
        else
            replacement.Abandon();
    };
    constexpr uint64_t kWindow = plat::WriteBehind::kWindowBytes;
    // Each a window and one byte: two pieces, more of them than the trail holds.
    const size_t count = 2 * (size_t(plat::WriteBehind::kTrailBytes / kWindow) + 4);
    const auto sizeOf = [&](size_t i) { return i % 2 ? size_t(kWindow) + 1 : 1 + i * 37; };
    for (size_t i = 0; i < count; ++i)
        write(fs::path("d") / std::to_string(i), ContentOf(i, sizeOf(i)), true);
    // This size covers two whole windows plus 4097 bytes, so the file ends partway into a third
    // window.
    const size_t large = 2 * kWindow + 4097;
    write("large.bin", ContentOf(1, large), true);
    // This size is three bytes past kSmallestFileBytes, just above that threshold.
    const size_t medium = plat::WriteBehind::kSmallestFileBytes + 3;
    write("medium.bin", ContentOf(3, medium), true);
    write("kept.txt", "old", true);
    // The abandoned second write of kept.txt must leave the committed "old" in place.
    write("kept.txt", ContentOf(2, kWindow + 1), false);
    // While the trail is still held, descriptors stay within two per trail window plus two.
    EXPECT_LE(OpenDescriptors(), before + 2 * (plat::WriteBehind::kTrailBytes / kWindow) + 2);
    // Release gives back every held descriptor, returning to the count from before.
    behind.Release();
    EXPECT_EQ(OpenDescriptors(), before);

    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(testenv::ReadFileText(root / "d" / std::to_string(i)), ContentOf(i, sizeOf(i)))
            << i;
    EXPECT_EQ(testenv::ReadFileText(root / "large.bin"), ContentOf(1, large));
    EXPECT_EQ(testenv::ReadFileText(root / "medium.bin"), ContentOf(3, medium));
    EXPECT_EQ(testenv::ReadFileText(root / "kept.txt"), "old");
    // The four entries are d, large.bin, medium.bin and kept.txt; no temporary file from the
    // abandoned write may remain.
    EXPECT_EQ(EntriesIn(root), 4u) << "a temporary was left behind";
}
