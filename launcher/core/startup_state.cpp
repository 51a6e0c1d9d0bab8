#include "launcher/core/startup_state.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/launcher_usage.h"
#include "platform/process/command_line.h"
#include "platform/text/text.h"

namespace sw = launcher_switch;

namespace {

enum class RestSwitch { none, setLongName, download, uninstallTemp, uninstallFrom };

struct RestSwitchName {
    RestSwitch kind;
    const wchar_t* text;
};

constexpr RestSwitchName kRestSwitches[] = {
    {RestSwitch::setLongName, sw::kSetLongName},
    {RestSwitch::download, sw::kDownload},
    {RestSwitch::uninstallTemp, sw::kUninstallTemp},
    {RestSwitch::uninstallFrom, sw::kUninstallFrom},
};

struct FlagSwitch {
    const wchar_t* text;
    bool StartupState::*flag;
};

constexpr FlagSwitch kFlagSwitches[] = {
    {sw::kFast, &StartupState::fast},
    {sw::kRunByClientCritical, &StartupState::runByClientCritical},
    {sw::kRunByClient, &StartupState::runByClient},
    {sw::kRestart, &StartupState::restart},
    {sw::kAuto, &StartupState::autoInstall},
    {sw::kHeadless, &StartupState::headless},
    {sw::kGuest, &StartupState::guestInstall},
    {sw::kVerifyAll, &StartupState::verifyAll},
    {sw::kHelp, &StartupState::help},
    {sw::kSettings, &StartupState::showSettings},
};

// The switches of the "--" family; any other argument of that form is a mistake.
bool IsKnownLongSwitch(const std::wstring& argument) {
    return argument == sw::kInstallFolder || argument == sw::kSet ||
           std::any_of(std::begin(kFlagSwitches), std::end(kFlagSwitches),
                       [&](const FlagSwitch& f) { return argument == f.text; });
}

// Where each switch stands in the arguments, and which arguments are values. Switches are whole
// arguments; the values of a switch are consumed before the next argument is looked at.
struct ArgumentScan {
    // The flag switches found (only the flags are used).
    StartupState flags;
    bool crc = false;
    // The first "/uninstall" and its link (absent when it was the last argument).
    bool uninstall = false;
    std::optional<std::wstring> uninstallLink;
    std::optional<std::wstring> installFolder;
    // The value after each "--set"; a last "--set" without one counts as missing.
    std::vector<std::wstring> assignments;
    bool set = false;
    bool setWithoutValue = false;
    // The first argument that looks like a "--" switch but is none.
    std::optional<std::wstring> unknownSwitch;
    // The switch that takes every argument after it; its values start at restStart. "/ug" takes
    // its link first, then the rest.
    RestSwitch restSwitch = RestSwitch::none;
    size_t restStart = 0;
    // Arguments shown in double quotes in the one-string form: links and rename fields.
    std::vector<bool> quoted;
};

ArgumentScan Scan(const std::vector<std::wstring>& args) {
    ArgumentScan scan;
    scan.quoted.assign(args.size(), false);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        if (a == sw::kUninstall) {
            if (i + 1 < args.size())
                scan.quoted[i + 1] = true;
            if (!scan.uninstall && i + 1 < args.size())
                scan.uninstallLink = args[i + 1];
            scan.uninstall = true;
            ++i;  // the link is a value, whatever it holds
            continue;
        }
        if (a == sw::kInstallFolder) {
            // The folder is a value, whatever it holds; the first one given counts.
            if (!scan.installFolder)
                scan.installFolder = i + 1 < args.size() ? args[i + 1] : std::wstring();
            ++i;
            continue;
        }
        if (a == sw::kSet) {
            scan.set = true;
            // The assignment is a value, whatever it holds.
            if (i + 1 < args.size())
                scan.assignments.push_back(args[i + 1]);
            else
                scan.setWithoutValue = true;
            ++i;
            continue;
        }
        for (const RestSwitchName& rest : kRestSwitches) {
            if (a == rest.text) {
                scan.restSwitch = rest.kind;
                scan.restStart = i + 1;
                break;
            }
        }
        if (scan.restSwitch != RestSwitch::none) {
            if (scan.restSwitch == RestSwitch::uninstallTemp && i + 1 < args.size())
                scan.quoted[i + 1] = true;
            if (scan.restSwitch == RestSwitch::setLongName) {
                for (size_t f = i + 1; f < args.size() && f <= i + 6; ++f)
                    scan.quoted[f] = true;
            }
            break;
        }
        for (const FlagSwitch& f : kFlagSwitches) {
            if (a == f.text)
                scan.flags.*f.flag = true;
        }
        if (a == sw::kCrc)
            scan.crc = true;
        if (!scan.unknownSwitch && a.starts_with(sw::kLongSwitchPrefix) && !IsKnownLongSwitch(a))
            scan.unknownSwitch = a;
    }
    return scan;
}

// The values joined by single blanks, as the one-string form carries an unquoted folder.
std::wstring JoinValues(const std::vector<std::wstring>& args, size_t from) {
    std::wstring out;
    for (size_t i = from; i < args.size(); ++i) {
        if (i > from)
            out += L' ';
        out += args[i];
    }
    return out;
}

// Empty folder arguments join to blanks only, which name no folder either.
bool IsBlank(const std::wstring& text) {
    return text.find_first_not_of(L' ') == std::wstring::npos;
}

std::wstring Quoted(const std::wstring& link) {
    return L"\"" + link + L"\"";
}

// A window handle is a 31-bit number other than 0, written in decimal.
bool IsWindowHandle(const std::wstring& text) {
    std::optional<uint32_t> value = ParseDecimal(text);
    return value && *value != 0 && *value <= 0x7FFFFFFF;
}

std::string MissingValue(const wchar_t* switchText, const char* what) {
    return "Invalid command line: \"" + plat::ToUtf8(switchText) + "\" needs " + what;
}

// The start-up code and values of the switch that takes the rest of the arguments.
void DecideRest(const ArgumentScan& scan, const std::vector<std::wstring>& args,
                StartupState& state) {
    const std::vector<std::wstring> values(args.begin() + ptrdiff_t(scan.restStart), args.end());
    if (scan.restSwitch == RestSwitch::setLongName) {
        state.rc = rcSetLongName;
        state.error = RenameRequestProblem(values);
        if (state.error.empty())
            state.modeArgument = RenameModeArgument(values);
    } else if (scan.restSwitch == RestSwitch::download) {
        state.rc = rcDownload;
        state.modeArgument = JoinValues(values, 0);
        if (values.empty() || !IsWindowHandle(values[0]))
            state.error = MissingValue(sw::kDownload, "the decimal handle of the client window");
    } else if (scan.restSwitch == RestSwitch::uninstallTemp) {
        state.rc = rcUninstallTemp;
        if (!values.empty())
            state.uninstallPath = Quoted(values[0]);
        state.modeArgument = JoinValues(values, 1);
        if (IsBlank(state.modeArgument))
            state.error = MissingValue(sw::kUninstallTemp, "a link and the folder to remove");
    } else {
        state.rc = rcUninstallFrom;
        state.modeArgument = JoinValues(values, 0);
        if (IsBlank(state.modeArgument))
            state.error = MissingValue(sw::kUninstallFrom, "the folder to remove");
    }
}

}  // namespace

StartupState ParseArguments(const std::vector<std::wstring>& arguments) {
    const ArgumentScan scan = Scan(arguments);
    StartupState state;
    // Independent of the start-up code: any run may go without a window.
    state.headless = scan.flags.headless;
    state.guestInstall = scan.flags.guestInstall;
    state.verifyAll = scan.flags.verifyAll;
    if (scan.flags.help) {
        state.help = true;
        return state;
    }
    // A settings run starts no job, whatever else the arguments ask.
    state.settingsRun = scan.flags.showSettings || scan.set;
    state.showSettings = scan.flags.showSettings;
    state.settingAssignments = scan.assignments;
    if (scan.setWithoutValue) {
        state.error = MissingValue(sw::kSet, "a NAME=VALUE assignment");
        return state;
    }
    if (scan.unknownSwitch) {
        state.error = "Invalid command line: unknown switch \"" +
                      plat::ToUtf8(*scan.unknownSwitch) +
                      "\"; the switches are: " + LauncherSwitchList();
        return state;
    }
    if (scan.installFolder) {
        state.installFolder = *scan.installFolder;
        if (state.installFolder.empty() || state.installFolder[0] != L'/') {
            state.installFolder.clear();
            state.error = MissingValue(sw::kInstallFolder, "an absolute folder");
            return state;
        }
    }
    if (scan.flags.fast) {
        state.fast = true;
        return state;
    }
    if (scan.flags.runByClientCritical) {
        state.runByClientCritical = true;
        return state;
    }
    if (scan.flags.runByClient) {
        state.runByClient = true;
        return state;
    }
    state.restart = scan.flags.restart;
    state.autoInstall = scan.flags.autoInstall;
    if (state.restart || state.autoInstall)
        return state;

    // "/setlongname" and "/download" come before "/crc" and "/uninstall"; "/ug" and "/u" after.
    if (scan.restSwitch == RestSwitch::setLongName || scan.restSwitch == RestSwitch::download) {
        DecideRest(scan, arguments, state);
        return state;
    }
    if (scan.crc) {
        state.rc = rcCrc;
        return state;
    }
    if (scan.uninstall) {
        state.rc = rcUninstall;
        state.uninstallPath = scan.uninstallLink ? Quoted(*scan.uninstallLink) : std::wstring();
        return state;
    }
    if (scan.restSwitch != RestSwitch::none)
        DecideRest(scan, arguments, state);
    return state;
}

StartupState ParseCommandLine(const std::wstring& commandLine) {
    return ParseArguments(plat::SplitArguments(commandLine));
}

std::wstring BuildLauncherCommandLine(const std::vector<std::wstring>& arguments) {
    const ArgumentScan scan = Scan(arguments);
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += L' ';
        line += plat::QuoteArgument(arguments[i], scan.quoted[i]);
    }
    return line;
}

std::wstring LinkFromUninstallPath(const std::wstring& uninstallPath) {
    if (uninstallPath.size() >= 2 && uninstallPath.front() == L'"' && uninstallPath.back() == L'"')
        return uninstallPath.substr(1, uninstallPath.size() - 2);
    return uninstallPath;
}

const char* StartupCodeLogName(int rc) {
    switch (rc) {
        case rcUninstall:
            return "CLogic::rcUninstall";
        case rcUninstallFrom:
            return "CLogic::rcUninstallFrom";
        default:
            return "CLogic::rcNone";
    }
}
