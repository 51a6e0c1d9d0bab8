#pragma once
// What the command line asked for, filled by the parser before anything else runs and copied
// into the logic object afterwards.
#include <string>
#include <vector>

enum StartupCode : int {
    rcNone = 0,
    rcUninstall = 1,
    rcUninstallFrom = 2,
    rcUninstallTemp = 3,
    rcDownload = 4,
    rcCrc = 5,
    rcSetLongName = 6,
};

struct StartupState {
    int rc = rcNone;
    bool fast = false;
    bool runByClientCritical = false;
    bool runByClient = false;
    bool restart = false;
    bool autoInstall = false;
    // The folder to remove as quoted on the command line, quotes included.
    std::wstring uninstallPath;
    // The rest of the command line that belongs to the switch.
    std::wstring modeArgument;
};

// Switches are found by plain, case-sensitive substring search; the first group that matches
// ends the parse.
StartupState ParseCommandLine(const std::wstring& commandLine);

// Rebuilds the one-string command line the parser reads from the arguments after the program name.
// The folder or link after "/uninstall" and "/ug", and the six fields after "/setlongname", are
// always quoted, as the commands that start the launcher write them, because a desktop entry or a
// spawn hands them over without their quotes.
std::wstring BuildLauncherCommandLine(const std::vector<std::wstring>& arguments);

// The name written to the log after "g_rc = ".
const char* StartupCodeLogName(int rc);
