#include "launcher/core/run_mode.h"

#include <filesystem>

#include "launcher/core/startup_state.h"
#include "platform/text/text.h"

std::wstring FirstQuotedField(const std::wstring& text) {
    size_t open = text.find(L'"');
    if (open == std::wstring::npos)
        return {};
    size_t close = text.find(L'"', open + 1);
    if (close == std::wstring::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

RunModeDecision DetectRunMode(const RunModeInputs& in) {
    RunModeDecision d;
    auto inFolder = [&](const std::string& folder, const char* name) {
        return (std::filesystem::path(folder) / name).string();
    };

    if (in.rc == rcSetLongName) {
        d.runMode = rmSetLongName;
        d.needsServer = false;
        std::string oldFolder = plat::ToUtf8(FirstQuotedField(in.modeArgument));
        d.guest = !oldFolder.empty() && in.fileExists(inFolder(oldFolder, kGuestMarkerName));
        d.logPieces = {"rmSetLongName"};
        return d;
    }

    d.guest = in.fileExists(inFolder(in.launcherFolder, kGuestMarkerName));
    const bool registered = in.isRegisteredFolder(in.launcherFolder);
    const bool named = plat::EqualsNoCase(in.launcherFileName, kLauncherFileName);

    if (in.rc == rcDownload) {
        if (!named || !(d.guest || registered)) {
            d.runMode = rmUnknown;
            d.logPieces = {"  rmUnknown"};
            return d;
        }
        d.runMode = rmDownload;
        d.needsServer = true;
        if (d.guest)
            d.logPieces.push_back("  Portable, ");
        d.logPieces.push_back("  rmDownload");
        return d;
    }

    const bool temporary = plat::EqualsNoCase(in.launcherFileName, kLauncherTempFileName);
    if (!named && !temporary) {
        // The downloaded installer: a guest marker beside it belongs to someone else.
        d.guest = false;
    }
    if ((named || temporary) && d.guest)
        d.logPieces.push_back("  Portable, ");

    if (in.rc == rcUninstallTemp)
        d.guest = true;  // the temporary copy removes files itself
    if (in.rc == rcUninstall || in.rc == rcUninstallFrom || in.rc == rcUninstallTemp) {
        d.runMode = rmUninstaller;
        d.needsServer = false;
        d.logPieces.push_back("rmUninstaller");
        return d;
    }

    d.needsServer = true;
    if (registered || d.guest) {
        d.runMode = rmUpdate;
        d.logPieces.push_back("rmUpdate");
    } else {
        d.runMode = rmInstall;
        d.logPieces.push_back("rmInstall");
    }
    return d;
}

int StepModeFor(RunMode mode) {
    switch (mode) {
        case rmUpdate:
        case rmSetLongName:
            return 1;
        case rmUninstaller:
            return 2;
        default:
            return 0;
    }
}
