// The temporary uninstaller copy's name: unguessable for another user of the temporary folder,
// and still recognised by the copy itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "launcher/core/uninstall_copy_name.h"
#include "platform/process/process.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Another user who knows our process number fills the temporary folder with every name a
// number-derived scheme gives for it (the scheme the copy once used): the copy still gets a name,
// and one the squatter did not make.
TEST(UninstallCopyName, ASquatterWhoKnowsTheProcessNumberHoldsNoNameWeTake) {
    testenv::TempDir temp;
    std::set<fs::path> squatted;
    const uint64_t seed = uint64_t(plat::OwnProcessId()) * 0x9E3779B97F4A7C15ull;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "UNS%08X.exe",
                      static_cast<unsigned>((seed >> 16) + uint64_t(attempt) * 7919u));
        testenv::WriteFileText(temp.path() / name, "squatter");
        squatted.insert(temp.path() / name);
    }
    const fs::path claimed = ClaimUninstallCopyName(temp.path());
    ASSERT_FALSE(claimed.empty());
    EXPECT_FALSE(squatted.contains(claimed)) << claimed;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(claimed)));
    EXPECT_EQ(fs::file_size(claimed), 0u);
    // Two claims in one process differ too, so none follows from the other.
    const fs::path second = ClaimUninstallCopyName(temp.path());
    EXPECT_NE(second, claimed);
    EXPECT_FALSE(second.empty());
}

// The copy deletes itself only when it is one: a claimed name in the temporary folder.
TEST(UninstallCopyName, TheCopyRecognisesItselfAndNothingElse) {
    testenv::TempDir temp;
    const fs::path claimed = ClaimUninstallCopyName(temp.path());
    ASSERT_FALSE(claimed.empty());
    const struct {
        fs::path program;
        bool copy;
    } cases[] = {
        {claimed, true},
        {temp.path() / "sub" / claimed.filename(), false},
        {temp.path().parent_path() / claimed.filename(), false},
        {temp.path() / "Launcher.exe", false},
        {temp.path() / "UNS0123456789ABCDEF.tmp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUninstallCopy(c.program, temp.path()), c.copy) << c.program;
}

}  // namespace
