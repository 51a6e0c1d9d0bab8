#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/installed_packages.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"

namespace {

const char kStatus[] =
    "Package: libsdl2-2.0-0\n"
    "Status: install ok installed\n"
    "Architecture: amd64\n"
    "Description: Simple DirectMedia Layer\n"
    " Package: libfake\n"
    "\n"
    "Package: libopenal1\n"
    "Status: deinstall ok config-files\n"
    "Architecture: amd64\n"
    "\n"
    "Package: libvulkan1\n"
    "Status: install reinstreq half-installed\n"
    "\n"
    "Package: libgl1\n"
    "Architecture: i386\n"
    "Status: hold ok installed\n"
    "\n"
    "Package: libc6\n"
    "Architecture: amd64\n"
    "Status: install ok installed";

}  // namespace

TEST(InstalledPackages, StatusStanzasAndNames) {
    struct Case {
        const char* name;
        bool installed;
    };
    const Case cases[] = {
        {"libsdl2-2.0-0", true},
        {"libsdl2-2.0-0:amd64", true},
        {"libsdl2-2.0-0:i386", false},
        {"libfake", false},  // a description line, not a stanza
        {"libopenal1", false},
        {"libvulkan1", false},
        {"libgl1", true},
        {"libgl1:i386", true},
        {"libgl1:amd64", false},
        {"libc6", true},  // the last stanza without a blank line after it
        {"libnothere", false},
        // Names that are not package names never match, whatever the database holds.
        {"libc6 libsdl2-2.0-0", false},
        {"libc6;reboot", false},
        {"LIBC6", false},
        {"-libc6", false},
        {"c", false},
        {"", false},
        {"libc6:", false},
        {"libc6:amd64:i386", false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> missing = plat::PackagesNotInstalled(kStatus, {c.name});
        EXPECT_EQ(missing.empty(), c.installed) << c.name;
    }
    EXPECT_TRUE(plat::IsValidPackageName("libstdc++6"));
    EXPECT_TRUE(plat::IsValidPackageName("libgcc-s1:i386"));
    EXPECT_FALSE(plat::IsValidPackageName("libc6;reboot"));
    EXPECT_FALSE(plat::IsValidPackageName("$(id)"));
}

TEST(InstalledPackages, TheDatabaseBelowTheSandboxRoot) {
    testenv::TempDir root;
    testenv::ScopedEnvironment sandbox("LAUNCHER_SANDBOX_ROOT", root.path().string());
    EXPECT_EQ(plat::PackageStatusPath(), root / "var/lib/dpkg/status");

    plat::PackageQuery query = plat::QueryInstalledPackages({"libc6"});
    EXPECT_EQ(query.database, plat::PackageDatabase::Missing);

    std::filesystem::create_directories(root / "var/lib/dpkg/status");
    EXPECT_EQ(plat::QueryInstalledPackages({"libc6"}).database, plat::PackageDatabase::Unreadable);
    std::filesystem::remove(root / "var/lib/dpkg/status");

    testenv::WriteFileText(root / "var/lib/dpkg/status", kStatus);
    query = plat::QueryInstalledPackages({"libopenal1", "libc6", "libsdl2-2.0-0:i386"});
    EXPECT_EQ(query.database, plat::PackageDatabase::Read);
    EXPECT_EQ(query.notInstalled, (std::vector<std::string>{"libopenal1", "libsdl2-2.0-0:i386"}));
}
