// The named start event: set by name from elsewhere, seen by its creator within a bounded wait,
// and never taken over through a file that someone else put at its place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/ipc/runtime_folder.h"
#include "platform/threads/named_event.h"
#include "platform/threads/named_mutex.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kName = L"{B28ECD13-58AE-27E6-0D53-CFA5CCD2A30B}";

class NamedEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_ / "user");
        plat::SetRuntimeFolder(temp_ / "user");
    }
    void TearDown() override { plat::SetRuntimeFolder({}); }
    fs::path EventFile() const { return plat::NamedObjectPath(kName, "event"); }

    testenv::TempDir temp_;
};

TEST_F(NamedEventTest, SetThroughTheNameEndsTheCreatorsWait) {
    std::optional<plat::NamedEvent> created = plat::NamedEvent::Create(kName);
    ASSERT_TRUE(created);
    EXPECT_FALSE(created->IsSet());
    EXPECT_FALSE(created->Wait(30));

    std::thread setter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::optional<plat::NamedEvent> opened = plat::NamedEvent::Open(kName);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->Set());
    });
    EXPECT_TRUE(created->Wait(10000));
    setter.join();
    // Manual reset: it stays set for every later wait until reset.
    EXPECT_TRUE(created->Wait(0));
    EXPECT_TRUE(created->Reset());
    EXPECT_FALSE(created->IsSet());
}

TEST_F(NamedEventTest, ExistsOnlyWhileSomeoneHoldsIt) {
    EXPECT_FALSE(plat::NamedEvent::Open(kName));
    {
        std::optional<plat::NamedEvent> created = plat::NamedEvent::Create(kName);
        ASSERT_TRUE(created);
        ASSERT_TRUE(created->Set());
        bool existed = true;
        std::optional<plat::NamedEvent> second = plat::NamedEvent::Create(kName, false, &existed);
        ASSERT_TRUE(second);
        EXPECT_TRUE(existed);
        EXPECT_TRUE(second->IsSet()) << "opening an existing event keeps its state";
    }
    // Every handle closed: the file that stays behind is no event any more.
    EXPECT_TRUE(fs::exists(EventFile()));
    EXPECT_FALSE(plat::NamedEvent::Open(kName));
    bool existed = true;
    std::optional<plat::NamedEvent> fresh = plat::NamedEvent::Create(kName, false, &existed);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(existed);
    EXPECT_FALSE(fresh->IsSet()) << "a stale state from an ended process must not count";
}

TEST_F(NamedEventTest, RefusesAFileThatIsNotItsOwn) {
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& file, const fs::path& elsewhere)> plant;
    };
    const Case cases[] = {
        {"a link to a file elsewhere", false,
         [](const fs::path& file, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere, file);
         }},
        {"a folder", false,
         [](const fs::path& file, const fs::path&) { fs::create_directory(file); }},
        {"a file others may write", false,
         [](const fs::path& file, const fs::path&) {
             testenv::WriteFileText(file, "1");
             ::chmod(file.c_str(), 0666);
         }},
        {"a file of another user", true,
         [](const fs::path& file, const fs::path&) {
             testenv::WriteFileText(file, "1");
             ::chmod(file.c_str(), 0600);
             ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const fs::path elsewhere = temp_ / "elsewhere";
        testenv::WriteFileText(elsewhere, "");
        c.plant(EventFile(), elsewhere);
        EXPECT_FALSE(plat::NamedEvent::Create(kName));
        EXPECT_FALSE(plat::NamedEvent::Open(kName));
        EXPECT_EQ(testenv::ReadFileText(elsewhere), "") << "nothing written through the link";
        fs::remove_all(EventFile());
    }
}

}  // namespace
