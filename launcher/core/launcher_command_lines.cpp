#include "launcher/core/launcher_command_lines.h"

#include "launcher/core/startup_state.h"
#include "platform/text/text.h"

namespace sw = launcher_switch;

namespace {

constexpr size_t kRenameFields = 6;

}  // namespace

std::optional<uint32_t> ParseDecimal(const std::wstring& text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - L'0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return uint32_t(value);
}

LauncherArguments UninstallEntryArguments(const std::wstring& link) {
    return {sw::kUninstall, link};
}

LauncherArguments UninstallFromArguments(const std::wstring& folder) {
    return {sw::kUninstallFrom, folder};
}

LauncherArguments UninstallTempArguments(const std::wstring& link, const std::wstring& folder) {
    return {sw::kUninstallTemp, link, folder};
}

std::optional<LauncherArguments> SetLongNameArguments(const RenameRequest& request) {
    LauncherArguments args = {sw::kSetLongName,    request.oldFolder,
                              request.newFolder,   request.oldShortName,
                              request.oldLongName, request.oldRegPath,
                              request.oldIconName, std::to_wstring(request.actionId)};
    if (!RenameRequestProblem(LauncherArguments(args.begin() + 1, args.end())).empty())
        return std::nullopt;
    return args;
}

std::string RenameRequestProblem(const std::vector<std::wstring>& values) {
    const std::string prefix = "Invalid command line: \"/setlongname\" ";
    if (values.size() != kRenameFields + 1)
        return prefix + "needs six fields and an action id";
    for (size_t i = 0; i < kRenameFields; ++i) {
        if (values[i].find(L'"') != std::wstring::npos)
            return prefix + "field " + std::to_string(i + 1) + " holds a double quote";
    }
    if (values[0].empty() || values[1].empty())
        return prefix + "needs the old and the new folder";
    if (!ParseDecimal(values[kRenameFields]))
        return prefix + "needs a decimal action id";
    const std::wstring mode = RenameModeArgument(values);
    // The request text starts at the opening quote of field 2; the record counts UTF-16 units.
    if (plat::Utf16Length(mode.substr(values[0].size() + 3)) > kMaxRenameRequestChars)
        return prefix + "request is too long";
    return {};
}

std::wstring RenameModeArgument(const std::vector<std::wstring>& values) {
    std::wstring out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += L' ';
        out += i < kRenameFields ? L"\"" + values[i] + L"\"" : values[i];
    }
    return out;
}

LauncherArguments AfterRenameArguments() {
    return {sw::kSkipTest};
}

LauncherArguments RestartArguments(bool fast, bool autoInstall) {
    LauncherArguments args;
    if (fast)
        args.push_back(sw::kFast);
    args.push_back(sw::kRestart);
    if (autoInstall)
        args.push_back(sw::kAuto);
    return args;
}

LauncherArguments ReplacedLauncherArguments(bool fast) {
    if (fast)
        return {sw::kFast};
    return {};
}

LauncherArguments DownloadArguments(uint32_t clientWindow, const std::vector<std::wstring>& rest) {
    LauncherArguments args = {sw::kDownload, std::to_wstring(clientWindow)};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

LauncherArguments RunByClientArguments(bool critical) {
    return {critical ? sw::kRunByClientCritical : sw::kRunByClient};
}

LauncherArguments CrcArguments() {
    return {sw::kCrc};
}
