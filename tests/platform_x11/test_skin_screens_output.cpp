// The screenshot tool writes into a folder that others may be able to write to as well: a link
// planted under a page's name is replaced by the picture, and what it points to stays untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "skin/png_image.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_test.h"

namespace {

[[maybe_unused]] auto* const sandbox =
    ::testing::AddGlobalTestEnvironment(new testenv::SandboxEnvironment);

using SkinScreensOutput = testenv::XvfbTest;

TEST_F(SkinScreensOutput, APlantedLinkIsReplacedNotWrittenThrough) {
    testenv::TempDir out;
    testenv::TempDir elsewhere;
    const std::filesystem::path victim = elsewhere.path() / "victim.txt";
    testenv::WriteFileText(victim, "keep me");
    std::filesystem::create_symlink(victim, out.path() / "page_01.png");

    const auto run = server_->RunClient({testenv::BuiltProgram("skin-screens").string(),
                                         (testenv::BinaryDir() / "resources" / "archive").string(),
                                         out.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::vector<unsigned char> kept = testenv::ReadFileBytes(victim);
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "keep me")
        << "the file the link pointed to was written (" << kept.size() << " bytes)";
    const std::filesystem::path page = out.path() / "page_01.png";
    EXPECT_FALSE(std::filesystem::is_symlink(page));
    PngImage shot;
    EXPECT_TRUE(shot.Decode(testenv::ReadFileBytes(page)));
}

}  // namespace
