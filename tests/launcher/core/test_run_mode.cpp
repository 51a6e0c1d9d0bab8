/*
 * Checks DetectRunMode against a table of installations. Each case sets the return code, the
 * launcher's file name and two stubbed lookups, then compares the run mode, server flag, guest
 * flag and log pieces. Both stubs answer true only for the exact marker path
 * "/games/demo/guest.dat" or the exact folder "/games/demo", so any other query reads as absent.
 * One more test covers rcSetLongName, whose guest marker sits in another folder, and a last one
 * maps run modes to step modes.
 */
#include <gtest/gtest.h>

#include <set>

#include "launcher/core/run_mode.h"
#include "launcher/core/startup_state.h"

namespace {

// The name becomes the suffix of each instantiated test through the naming lambda, so every row
// needs a unique name made only of letters, digits and underscores.
struct ModeCase {
    const char* name;
    int rc;
    const char* fileName;
    bool guestMarker;  // guest.dat beside the launcher
    bool registered;   // launcher folder in the install-folder list
    RunMode mode;
    bool needsServer;
    bool guest;
    std::vector<std::string> log;
};

class RunModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunModeTable, DecidesModeFlagsAndLog) {
    const ModeCase& c = GetParam();
    RunModeInputs in;
    in.rc = c.rc;
    in.launcherFolder = "/games/demo";
    in.launcherFileName = c.fileName;
    // Capturing the case by reference works because GetParam's object outlives the call to
    // DetectRunMode.
    in.fileExists = [&](const std::string& p) {
        return c.guestMarker && p == "/games/demo/guest.dat";
    };
    in.isRegisteredFolder = [&](const std::string& f) {
        return c.registered && f == "/games/demo";
    };
    RunModeDecision d = DetectRunMode(in);
    EXPECT_EQ(d.runMode, c.mode);
    EXPECT_EQ(d.needsServer, c.needsServer);
    EXPECT_EQ(d.guest, c.guest);
    EXPECT_EQ(d.logPieces, c.log);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Installations, RunModeTable,
    ::testing::Values(
        ModeCase{"installer_fresh", rcNone, "DemoSetup.exe", false, false, rmInstall, true, false, {"rmInstall"}},
        // The downloaded installer ignores a guest marker beside it.
        ModeCase{"installer_beside_guest", rcNone, "DemoSetup.exe", true, false, rmInstall, true, false, {"rmInstall"}},
        ModeCase{"installed", rcNone, "Launcher.exe", false, true, rmUpdate, true, false, {"rmUpdate"}},
        ModeCase{"installed_case", rcNone, "LAUNCHER.EXE", false, true, rmUpdate, true, false, {"rmUpdate"}},
        ModeCase{"guest", rcNone, "Launcher.exe", true, false, rmUpdate, true, true, {"  Portable, ", "rmUpdate"}},
        ModeCase{"temp_copy_guest", rcNone, "Launcher.tmp.exe", true, false, rmUpdate, true, true, {"  Portable, ", "rmUpdate"}},
        ModeCase{"launcher_unregistered", rcNone, "Launcher.exe", false, false, rmInstall, true, false, {"rmInstall"}},
        ModeCase{"download_registered", rcDownload, "Launcher.exe", false, true, rmDownload, true, false, {"  rmDownload"}},
        ModeCase{"download_guest", rcDownload, "Launcher.exe", true, false, rmDownload, true, true, {"  Portable, ", "  rmDownload"}},
        ModeCase{"download_not_named", rcDownload, "Setup.exe", false, true, rmUnknown, false, false, {"  rmUnknown"}},
        ModeCase{"download_unregistered", rcDownload, "Launcher.exe", false, false, rmUnknown, false, false, {"  rmUnknown"}},
        ModeCase{"uninstall", rcUninstall, "Launcher.exe", false, true, rmUninstaller, false, false, {"rmUninstaller"}},
        ModeCase{"uninstall_from", rcUninstallFrom, "Launcher.exe", false, true, rmUninstaller, false, false, {"rmUninstaller"}},
        // The temporary uninstaller always removes files itself.
        ModeCase{"uninstall_temp", rcUninstallTemp, "Launcher.tmp.exe", false, false, rmUninstaller, false, true, {"rmUninstaller"}},
        ModeCase{"crc_code_is_plain", rcCrc, "Launcher.exe", false, true, rmUpdate, true, false, {"rmUpdate"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(RunModeSetLongName, GuestFlagComesFromTheOldFolder) {
    // Running both marker values through otherwise identical inputs shows that the guest flag
    // follows the marker alone, even though the launcher sits in "/games/elsewhere" and every
    // folder reads as registered.
    for (bool marker : {false, true}) {
        RunModeInputs in;
        in.rc = rcSetLongName;
        // The only part the assertions depend on is the first quoted path, "/games/old", which is
        // the folder whose guest.dat is looked up.
        in.modeArgument = L"\"/games/old\" \"/games/new\" \"a\" \"b\" \"c\" \"d\" 7";
        in.launcherFolder = "/games/elsewhere";
        in.launcherFileName = "Launcher.exe";
        in.fileExists = [&](const std::string& p) { return marker && p == "/games/old/guest.dat"; };
        in.isRegisteredFolder = [](const std::string&) { return true; };
        RunModeDecision d = DetectRunMode(in);
        EXPECT_EQ(d.runMode, rmSetLongName);
        EXPECT_FALSE(d.needsServer);
        EXPECT_EQ(d.guest, marker);
        EXPECT_EQ(d.logPieces, std::vector<std::string>{"rmSetLongName"});
    }
}

// Expected step modes are 1 for update and set-long-name, 2 for the uninstaller, and 0 for install
// and download.
TEST(StepMode, FollowsRunMode) {
    EXPECT_EQ(StepModeFor(rmUpdate), 1);
    EXPECT_EQ(StepModeFor(rmSetLongName), 1);
    EXPECT_EQ(StepModeFor(rmUninstaller), 2);
    EXPECT_EQ(StepModeFor(rmInstall), 0);
    EXPECT_EQ(StepModeFor(rmDownload), 0);
}

}  // namespace
