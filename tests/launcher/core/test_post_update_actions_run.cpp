// The server's one-time repairs in whole launcher runs: a published build with ACTIONS has its
// stream-editor repair and its rename applied after the update, recorded in "changes.dat", and
// not applied again by the next run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"

namespace fs = std::filesystem;

namespace {

using testenv::LauncherRun;
using testenv::UpdateCycleProcess;

std::vector<uint32_t> ChangesValues(const fs::path& file) {
    const std::string bytes = testenv::ReadFileText(file);
    std::vector<uint32_t> values;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + size_t(i)]);
        values.push_back(value);
    }
    return values;
}

TEST_F(UpdateCycleProcess, RepairsOfTheServerRunOnceAfterTheUpdate) {
    ServeWithActions("1.0.0",
                     "<ACTIONS>\n"
                     "  <RENAME id=\"8\" name=\"data\\levels\\one.map\" "
                     "toname=\"data\\levels\\first.map\"/>\n"
                     "  <SETSTR id=\"7\" cmd='-i -e \"s/Demo/Fixed/\" readme.txt'/>\n"
                     "</ACTIONS>\n");
    if (HasFatalFailure())
        return;

    const LauncherRun first = Run();
    EXPECT_EQ(testenv::ReadFileText(game_ / "readme.txt"), "Fixed Quest\n") << first.log;
    EXPECT_TRUE(fs::exists(game_ / "data" / "levels" / "first.map")) << first.log;
    EXPECT_FALSE(fs::exists(game_ / "data" / "levels" / "one.map"));
    const std::vector<uint32_t> recorded = ChangesValues(game_ / "changes.dat");
    ASSERT_GE(recorded.size(), 6u) << first.log;
    EXPECT_EQ(std::vector<uint32_t>(recorded.begin(), recorded.begin() + 3),
              (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(recorded.begin() + 4, recorded.end()),
              (std::vector<uint32_t>{8, 7}));

    // The next update brings the published files back and repairs nothing again.
    const LauncherRun second = Run();
    EXPECT_EQ(testenv::ReadFileText(game_ / "readme.txt"), "Demo Quest\n") << second.log;
    EXPECT_EQ(second.log.find("Stream editor:"), std::string::npos) << second.log;
    EXPECT_EQ(ChangesValues(game_ / "changes.dat"), recorded);
}

}  // namespace
