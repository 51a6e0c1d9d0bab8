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

// The switches, each one whole argument.
namespace launcher_switch {
inline constexpr const wchar_t kFast[] = L"/fast";
inline constexpr const wchar_t kRunByClientCritical[] = L"/runByClientCritical";
inline constexpr const wchar_t kRunByClient[] = L"/runByClient";
inline constexpr const wchar_t kRestart[] = L"/restart";
inline constexpr const wchar_t kAuto[] = L"/auto";
// Runs without a window: progress lines on standard output and an exit code for scripts. Two
// dashes, so that no path and no switch of the "/" family can be taken for it.
inline constexpr const wchar_t kHeadless[] = L"--headless";
// The answers a new installation needs when no wizard asks: its folder (the next argument, an
// absolute path) and a guest installation in place of a standard one.
inline constexpr const wchar_t kInstallFolder[] = L"--install-folder";
inline constexpr const wchar_t kGuest[] = L"--guest";
// Reads every installed file, even those the record of verified files vouches for.
inline constexpr const wchar_t kVerifyAll[] = L"--verify-all";
// Prints the switches and ends; any other argument of the "--" family is refused.
inline constexpr const wchar_t kHelp[] = L"--help";
// Prints the settings; "--set" takes the next argument, always a value, as NAME=VALUE. Either
// makes the run a settings run that starts no job.
inline constexpr const wchar_t kSettings[] = L"--settings";
inline constexpr const wchar_t kSet[] = L"--set";
inline constexpr const wchar_t kLongSwitchPrefix[] = L"--";
inline constexpr const wchar_t kSetLongName[] = L"/setlongname";
inline constexpr const wchar_t kDownload[] = L"/download";
inline constexpr const wchar_t kCrc[] = L"/crc";
inline constexpr const wchar_t kUninstall[] = L"/uninstall";
inline constexpr const wchar_t kUninstallTemp[] = L"/ug";
inline constexpr const wchar_t kUninstallFrom[] = L"/u";
// Passed to the launcher started after a rename; no switch, so that start is a plain one.
inline constexpr const wchar_t kSkipTest[] = L"/skiptest";
}  // namespace launcher_switch

struct StartupState {
    int rc = rcNone;
    bool fast = false;
    bool runByClientCritical = false;
    bool runByClient = false;
    bool restart = false;
    bool autoInstall = false;
    bool headless = false;
    bool guestInstall = false;
    bool verifyAll = false;
    // "--help": the switches are printed and nothing else runs.
    bool help = false;
    // "--settings" or "--set" make a settings run: the values of every "--set", in order, are
    // applied, then the settings are printed when "--settings" asks.
    bool settingsRun = false;
    bool showSettings = false;
    std::vector<std::wstring> settingAssignments;
    // Started elevated by a user of a standard installation (never from the arguments): the run
    // updates the installation it belongs to and starts nothing.
    bool elevatedUpdate = false;
    std::wstring installFolder;  // "" when not given
    // The link after "/uninstall" or "/ug" in double quotes, quotes included ("" when none was
    // given). The quotes are added around the argument as it came, never escaped inside.
    std::wstring uninstallPath;
    // The text that belongs to the switch: the folder after "/u" or after the link of "/ug"; the
    // window handle and the rest after "/download"; the six quoted fields and the action id after
    // "/setlongname".
    std::wstring modeArgument;
    // Why the arguments cannot be served ("" when they can); the run shows it and ends.
    std::string error;
};

// Decides from the arguments after the program name. A switch is a whole argument equal to the
// switch text, so a path, link or name never sets a flag or changes the start-up code: the
// argument after "/uninstall" and after "--set", and every argument after "/ug", "/u",
// "/download" and "/setlongname", is a value and is never taken for a switch. "--help", then
// "--settings" or "--set", make runs of their own that start no job. Unknown arguments are ignored,
// except one that starts with "--", which is a mistyped switch and is refused with the list. Of the
// switches found, the first in this order decides: "/fast", "/runByClientCritical",
// "/runByClient", "/restart" and "/auto" (together), "/setlongname", "/download", "/crc",
// "/uninstall", "/ug", "/u".
StartupState ParseArguments(const std::vector<std::wstring>& arguments);

// The one-string form (the arguments joined with the system's quoting rules), split and decided
// as ParseArguments does.
StartupState ParseCommandLine(const std::wstring& commandLine);

// Rebuilds the one-string command line shown in the log from the arguments after the program
// name. The link after "/uninstall" and "/ug" and the six fields after "/setlongname" are always
// quoted, as the commands that start the launcher write them; ParseCommandLine gives back
// exactly what ParseArguments gives for the arguments.
std::wstring BuildLauncherCommandLine(const std::vector<std::wstring>& arguments);

// The link inside an uninstall path: one pair of outer quotes removed.
std::wstring LinkFromUninstallPath(const std::wstring& uninstallPath);

// The name written to the log after "g_rc = ".
const char* StartupCodeLogName(int rc);
