#pragma once
// Run-mode detection: from the start-up code and the installation found beside the executable,
// decide what this run does.
#include <functional>
#include <string>
#include <vector>
#include "launcher/update/launcher_own_files.h"

enum RunMode : int {
    rmUnknown = -1,
    rmInstall = 0,
    rmUpdate = 1,
    rmUninstaller = 2,
    rmDownload = 3,
    rmSetLongName = 4,
};

// The file names that make an installed launcher and its temporary copy.
inline constexpr const char* kLauncherFileName = kInstalledLauncherName;
inline constexpr const char* kLauncherTempFileName = "Launcher.tmp.exe";
inline constexpr const char* kGuestMarkerName = "guest.dat";

struct RunModeInputs {
    int rc = 0;
    std::wstring modeArgument;
    std::string launcherFolder;  // native path of the launcher's own folder
    std::string launcherFileName;
    std::function<bool(const std::string& path)> fileExists;
    std::function<bool(const std::string& folder)> isRegisteredFolder;
};

struct RunModeDecision {
    RunMode runMode = rmUnknown;
    bool needsServer = false;
    bool guest = false;
    // Written after "Launcher run mode: ", one piece per log call.
    std::vector<std::string> logPieces;
};

RunModeDecision DetectRunMode(const RunModeInputs& in);

// The text between the first and the second double quote ("" when there are fewer than two).
std::wstring FirstQuotedField(const std::wstring& text);

// The step mode that accompanies every wizard step shown.
int StepModeFor(RunMode mode);
