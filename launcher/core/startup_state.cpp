#include "launcher/core/startup_state.h"

#include "platform/command_line.h"

namespace {

bool Contains(const std::wstring& text, const wchar_t* needle) {
    return text.find(needle) != std::wstring::npos;
}

// The text from `offset` to the end; empty when the command line is shorter.
std::wstring TailFrom(const std::wstring& text, size_t offset) {
    return offset < text.size() ? text.substr(offset) : std::wstring();
}

// From the first double quote up to and including the next one; the whole line without quotes;
// everything from a lone quote.
std::wstring QuotedPath(const std::wstring& commandLine) {
    size_t open = commandLine.find(L'"');
    if (open == std::wstring::npos)
        return commandLine;
    size_t close = commandLine.find(L'"', open + 1);
    if (close == std::wstring::npos)
        return commandLine.substr(open);
    return commandLine.substr(open, close - open + 1);
}

}  // namespace

StartupState ParseCommandLine(const std::wstring& commandLine) {
    StartupState state;
    if (Contains(commandLine, L"/fast")) {
        state.fast = true;
        return state;
    }
    if (Contains(commandLine, L"/runByClientCritical")) {
        state.runByClientCritical = true;
        return state;
    }
    if (Contains(commandLine, L"/runByClient")) {
        state.runByClient = true;
        return state;
    }
    state.restart = Contains(commandLine, L"/restart");
    state.autoInstall = Contains(commandLine, L"/auto");
    if (state.restart || state.autoInstall)
        return state;

    if (Contains(commandLine, L"/setlongname")) {
        state.rc = rcSetLongName;
        state.modeArgument = TailFrom(commandLine, 13);
        return state;
    }
    if (size_t at = commandLine.find(L"/download"); at != std::wstring::npos) {
        state.rc = rcDownload;
        state.modeArgument = TailFrom(commandLine, at + 10);
        return state;
    }
    if (Contains(commandLine, L"/crc")) {
        state.rc = rcCrc;
        return state;
    }
    if (Contains(commandLine, L"/uninstall")) {
        state.rc = rcUninstall;
        state.uninstallPath = QuotedPath(commandLine);
        return state;
    }
    if (size_t at = commandLine.find(L"/ug"); at != std::wstring::npos) {
        state.rc = rcUninstallTemp;
        state.uninstallPath = QuotedPath(commandLine);
        state.modeArgument = TailFrom(commandLine, at + state.uninstallPath.size() + 5);
        return state;
    }
    if (size_t at = commandLine.find(L"/u"); at != std::wstring::npos) {
        state.rc = rcUninstallFrom;
        state.modeArgument = TailFrom(commandLine, at + 3);
        return state;
    }
    return state;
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

std::wstring BuildLauncherCommandLine(const std::vector<std::wstring>& arguments) {
    constexpr size_t kLongNameFields = 6;
    const bool longName = !arguments.empty() && arguments[0] == L"/setlongname";
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        const bool quotedField = i > 0 &&
                                 (arguments[i - 1] == L"/uninstall" || arguments[i - 1] == L"/ug" ||
                                  (longName && i <= kLongNameFields)) &&
                                 argument.find(L'"') == std::wstring::npos;
        if (i > 0)
            line += L' ';
        line += quotedField ? L"\"" + argument + L"\"" : plat::QuoteArgument(argument);
    }
    return line;
}
