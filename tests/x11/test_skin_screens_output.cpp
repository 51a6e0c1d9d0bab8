// The screenshot tool writes into a folder that others may be able to write to as well: a link
// planted under a page's name is replaced by the picture, and what it points to stays untouched.
// A folder named by mistake as the archive is refused before it is read into memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "skin/png_image.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_test.h"
#include "tools/skin-screens/theme_window.h"

namespace {

[[maybe_unused]] auto* const sandbox = testenv::SandboxEnvironment::Register();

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

TEST(ThemeWindowArchive, AFolderFarLargerThanAnyArchiveIsRefusedUnread) {
    testenv::TempDir folder;
    testenv::WriteFileText(folder.path() / "config.xml", "<launcher/>");
    // Sparse: it takes no room on disk, only reading it would fill memory.
    const std::filesystem::path big = folder.path() / "movie.bin";
    testenv::WriteFileText(big, "");
    std::filesystem::resize_file(big, CThemeWindow::kMaxArchiveBytes + 1);
    CThemeWindow window;
    std::string error;
    EXPECT_FALSE(window.Create(folder.path(), nullptr, &error));
    EXPECT_NE(error.find("not a resource archive"), std::string::npos) << error;
}

}  // namespace
