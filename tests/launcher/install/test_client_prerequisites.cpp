/*
 * Tests CheckClientPrerequisites: it reads the ELF program a game starts, follows the libraries it
 * needs and the libraries those need, and checks named packages against a dpkg status file under
 * the sandbox root. From this it builds one line for the player that names what is missing and the
 * packages to install. The fixture writes each program into a fresh temp folder with
 * testenv::WriteElf. Each expected problem text fixes both the wording and the order of the
 * missing items.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/install/client_prerequisites.h"
#include "launcher/install/library_packages.h"
#include "tests/support/elf_writer.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A game folder, an empty system and a sandbox holding the package database.
class ClientPrerequisitesCheck : public ::testing::Test {
protected:
    // The system root is never created, so the tests expect any library not shipped under game/lib
    // to be reported missing.
    ClientPrerequisitesCheck() {
        search_.systemRoot = dir_ / "system";
        search_.workingFolder = dir_ / "game";
        fs::create_directories(dir_ / "sandbox/var/lib/dpkg");
        // Two dpkg stanzas. demo-data is fully installed; demo-music has only its config files
        // left, so the fourth case reports it as not installed.
        testenv::WriteFileText(dir_ / "sandbox/var/lib/dpkg/status",
                               "Package: demo-data\nStatus: install ok installed\n\n"
                               "Package: demo-music\nStatus: deinstall ok config-files\n");
    }

    ClientPrerequisites Check(const testenv::ElfLayout& program,
                              const std::vector<std::string>& packages = {}) {
        testenv::WriteElf(dir_ / "game/demo", program);
        return CheckClientPrerequisites(dir_ / "game/demo", search_, packages, "Demo Quest");
    }

    testenv::TempDir dir_;
    // Declared after dir_ because members start in declaration order and this one needs dir_'s
    // path. It points the check at sandbox/var/lib/dpkg/status for the fixture's lifetime.
    testenv::ScopedEnvironment sandbox_{"LAUNCHER_SANDBOX_ROOT", (dir_ / "sandbox").string()};
    plat::LibrarySearch search_;
};

// Type 2 is an ELF executable and machine 62 or 3 is x86-64 or i386, matching the bitness. The
// $ORIGIN/lib run path lets the check find game/lib.
testenv::ElfLayout Program(std::vector<std::string> needed, bool is64Bit = true) {
    testenv::ElfLayout layout;
    layout.type = 2;
    layout.is64Bit = is64Bit;
    layout.machine = is64Bit ? 62 : 3;
    layout.needed = std::move(needed);
    layout.runpath = "$ORIGIN/lib";
    return layout;
}

}  // namespace

TEST_F(ClientPrerequisitesCheck, ThePlayersTextNamesWhatIsMissingAndThePackage) {
    // libengine.so.1 is found in game/lib through the run path. Its own two needs are missing and
    // are reported as "needed by libengine.so.1".
    testenv::ElfLayout engine;
    engine.needed = {"libvulkan.so.1", "libdemo-net.so.2"};
    testenv::WriteElf(dir_ / "game/lib/libengine.so.1", engine);

    struct Case {
        testenv::ElfLayout program;
        std::vector<std::string> packages;
        const char* problem;  // empty when the client may start
    };
    // The 32-bit case asks for the :i386 package. The fourth lists the program's own needs, then
    // the library's, then the package; libcrypto and libssl share libssl3, which the command names
    // once. Names without a known package get no install hint. Past eight names the list ends in
    // "and N more", and control bytes show as '?'.
    const Case cases[] = {
        {Program({}), {"demo-data"}, ""},
        {Program({"libSDL2-2.0.so.0"}),
         {},
         "Demo Quest cannot start on this system: the library libSDL2-2.0.so.0 is missing "
         "(Debian package libsdl2-2.0-0: as root, apt-get install libsdl2-2.0-0)"},
        {Program({"libSDL2-2.0.so.0"}, false),
         {},
         "Demo Quest cannot start on this system: the library libSDL2-2.0.so.0 is missing "
         "(Debian package libsdl2-2.0-0:i386: as root, apt-get install libsdl2-2.0-0:i386)"},
        {Program({"libengine.so.1", "libcrypto.so.3", "libssl.so.3"}),
         {"demo-data", "demo-music"},
         "Demo Quest cannot start on this system: the libraries libcrypto.so.3, libssl.so.3, "
         "libvulkan.so.1 (needed by libengine.so.1), libdemo-net.so.2 (needed by "
         "libengine.so.1) are missing; the package demo-music is not installed (Debian packages "
         "libssl3, libvulkan1, demo-music: as root, apt-get install libssl3 libvulkan1 "
         "demo-music)"},
        // Names from the game's files reach the player as one short line.
        {Program({"lib\x1b]0;owned\x07.so", "libd2.so", "libd3.so", "libd4.so", "libd5.so",
                  "libd6.so", "libd7.so", "libd8.so", "libd9.so", "libd10.so"}),
         {},
         "Demo Quest cannot start on this system: the libraries lib?]0;owned?.so, libd2.so, "
         "libd3.so, libd4.so, libd5.so, libd6.so, libd7.so, libd8.so and 2 more are missing"},
        {Program({"libdemo-net.so.2"}),
         {},
         "Demo Quest cannot start on this system: the library libdemo-net.so.2 is missing"},
    };
    for (const Case& c : cases) {
        const ClientPrerequisites result = Check(c.program, c.packages);
        EXPECT_EQ(result.ready, std::string(c.problem).empty()) << c.problem;
        EXPECT_EQ(result.problem, c.problem);
    }
}

TEST_F(ClientPrerequisitesCheck, ScriptsAndUnreadableProgramsAreLeftToTheSystem) {
    testenv::WriteFileText(dir_ / "game/demo.sh", "#!/bin/sh\nexec ./demo\n");
    ClientPrerequisites result = CheckClientPrerequisites(dir_ / "game/demo.sh", search_, {}, "D");
    EXPECT_TRUE(result.ready);
    ASSERT_EQ(result.logLines.size(), 1u);
    EXPECT_NE(result.logLines[0].find("not an ELF program"), std::string::npos);

    const std::vector<uint8_t> bytes = testenv::BuildElf(Program({"libz.so.1"}));
    // Only the first half of a real ELF image is written, so the file starts like ELF but is cut
    // short.
    testenv::WriteFileBytes(dir_ / "game/cut", bytes.data(), bytes.size() / 2);
    result = CheckClientPrerequisites(dir_ / "game/cut", search_, {}, "D");
    EXPECT_TRUE(result.ready);
    EXPECT_NE(result.logLines[0].find("damaged ELF"), std::string::npos) << result.logLines[0];

    // No package database: the named packages cannot be checked, and do not stop the game.
    fs::remove(dir_ / "sandbox/var/lib/dpkg/status");
    // Program({}) needs nothing, so the package request alone is being judged here.
    result = Check(Program({}), {"demo-music"});
    EXPECT_TRUE(result.ready);
    EXPECT_NE(result.logLines.back().find("no dpkg database"), std::string::npos);
}
