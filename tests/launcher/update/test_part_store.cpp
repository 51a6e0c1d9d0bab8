// The part store keeps the part file it wrote last open for the next part: whatever else happens to
// the file between parts, the bytes must still end up in the file of that name, and no handle may
// outlive a stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/buffer.h"
#include "common/crc32.h"
#include "launcher/update/part_store.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

bool AddPart(CPartStore& store, const std::string& path, const Bytes& bytes, size_t from,
             size_t count) {
    CBuffer part;
    part.Append(bytes.data() + from, static_cast<uint32_t>(count));
    return store.Add(path, &part, static_cast<uint32_t>(count));
}

// Handles of this process open on `path`.
int OpenHandlesOn(const std::string& path) {
    int count = 0;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(fd.path(), ignored) == path)
            ++count;
    }
    return count;
}

class PartStoreTest : public ::testing::Test {
protected:
    std::string PartPath(const std::string& name) const {
        return (root_ / "parts" / name).string();
    }

    testenv::TempDir root_;
    CPartStore store_;
};

// Between two parts of one file the store may write another file, start it again or be stopped;
// each time the next part lands where a fresh open would have put it.
TEST_F(PartStoreTest, APartAfterAnotherFileOrAResetLandsInItsOwnFile) {
    const Bytes first = ToBytes(testenv::RandomBytes(90000, 21));
    const Bytes second = ToBytes(testenv::RandomBytes(50000, 22));
    struct Case {
        const char* name;
        // What happens to the first file after its first 30000 bytes.
        std::function<void(CPartStore&, const std::string& a, const std::string& b)> between;
        size_t resumeAt;  // where the rest of the first file starts again
        Bytes expected;   // the first file's part file at the end
    };
    const Case cases[] = {
        {"another file written in between",
         [&](CPartStore& store, const std::string&, const std::string& b) {
             ASSERT_TRUE(AddPart(store, b, second, 0, second.size()));
         },
         30000, first},
        {"reset: the part file goes, the file starts again from empty",
         [](CPartStore& store, const std::string& a, const std::string&) { store.Reset(a); }, 0,
         first},
        {"flushed by a stop",
         [](CPartStore& store, const std::string&, const std::string&) { store.Flush(); }, 30000,
         first},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = PartPath("a" + std::to_string(index));
        const std::string b = PartPath("b" + std::to_string(index++));
        ASSERT_TRUE(AddPart(store_, a, first, 0, 30000));
        c.between(store_, a, b);
        ASSERT_TRUE(AddPart(store_, a, first, c.resumeAt, first.size() - c.resumeAt));
        EXPECT_EQ(testenv::ReadFileBytes(a), c.expected);
        CPartStore::Info info;
        ASSERT_TRUE(store_.Find(a, info));
        EXPECT_EQ(info.length, c.expected.size());
        EXPECT_EQ(info.checksum, Crc32(c.expected.data(), c.expected.size()));
        if (std::filesystem::exists(b)) {
            EXPECT_EQ(testenv::ReadFileBytes(b), second);
        }
    }
}

// A sealed file and a stop leave no part file open, however many files were written.
TEST_F(PartStoreTest, SealAndFlushCloseThePartFile) {
    const Bytes bytes = ToBytes(testenv::RandomBytes(20000, 23));
    const std::string sealed = PartPath("sealed");
    const std::string stopped = PartPath("stopped");
    ASSERT_TRUE(AddPart(store_, sealed, bytes, 0, 10000));
    EXPECT_EQ(OpenHandlesOn(sealed), 1) << "kept open for the next part";
    store_.Seal(sealed);
    EXPECT_EQ(OpenHandlesOn(sealed), 0);
    ASSERT_TRUE(AddPart(store_, stopped, bytes, 0, 10000));
    store_.Flush();
    EXPECT_EQ(OpenHandlesOn(stopped), 0);
    EXPECT_EQ(testenv::ReadFileBytes(stopped), Bytes(bytes.begin(), bytes.begin() + 10000));
}

}  // namespace

// Another user who may write the installation swaps the part folder for a link to a folder of
// theirs while parts arrive: no part file may ever be opened through the link (with the player's
// rights, it could create or cut short any file the player may write).
TEST_F(PartStoreTest, APartFolderSwappedForALinkIsNeverWrittenThrough) {
    const fs::path parts = root_ / "parts";
    const fs::path link = root_ / "link";
    const fs::path outside = root_ / "outside";
    fs::create_directories(parts);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, link);
    const auto exchange = [&] {
        return ::renameat2(AT_FDCWD, parts.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
    };
    if (!exchange() || !exchange())
        GTEST_SKIP() << "this file system cannot exchange two names in one step";
    // The folder and the link trade names in one step, over and over: the name is always there,
    // half of the time as the link.
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done)
            exchange();
    });
    const Bytes bytes = ToBytes("part");
    int added = 0;
    for (int i = 0; i < 20000 && fs::is_empty(outside); ++i)
        added += AddPart(store_, PartPath("file" + std::to_string(i)), bytes, 0, bytes.size());
    done = true;
    swapper.join();
    // Whenever the name held the folder, the part went into it.
    EXPECT_GT(added, 0);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(outside))
        written.push_back(entry.path().filename().string());
    EXPECT_TRUE(written.empty()) << written.size() << " part file(s) written through the link";
}

// The part folder swapped for a link once a part file is written: the part file a finished or
// restarted download drops goes from the part folder itself, and a file of the same name where the
// link points (one the installation never wrote) stays.
TEST_F(PartStoreTest, APartFileIsNeverRemovedThroughALink) {
    const fs::path parts = root_ / "parts";
    const fs::path moved = root_ / "parts.moved";
    const fs::path outside = root_ / "outside";
    const Bytes bytes = ToBytes("part");
    const std::function<void(CPartStore&, const std::string&)> drops[] = {
        [](CPartStore& store, const std::string& path) { store.Consume(path); },
        [](CPartStore& store, const std::string& path) { store.Reset(path); },
    };
    for (size_t at = 0; at < std::size(drops); ++at) {
        SCOPED_TRACE(at == 0 ? "consumed" : "reset");
        fs::remove_all(parts);
        fs::remove_all(moved);
        fs::remove_all(outside);
        fs::create_directories(outside);
        CPartStore store;
        const std::string path = PartPath("0000ABCD.4");
        ASSERT_TRUE(AddPart(store, path, bytes, 0, bytes.size()));
        store.Seal(path);
        testenv::WriteFileText(outside / "0000ABCD.4", "not the installation's");
        fs::rename(parts, moved);
        fs::create_directory_symlink(outside, parts);
        drops[at](store, path);
        ASSERT_TRUE(fs::exists(outside / "0000ABCD.4")) << "removed through the link";
        EXPECT_EQ(testenv::ReadFileText(outside / "0000ABCD.4"), "not the installation's");
        fs::remove(parts);
    }
}
