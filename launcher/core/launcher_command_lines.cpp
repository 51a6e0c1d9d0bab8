/*
 * Builds the argument vectors for each kind of launcher start, and carries a rename request inside
 * a single mode argument. A rename travels as six double-quoted fields followed by a bare decimal
 * action id. RenameModeArgument writes that form and RenameRequestFromModeArgument splits it back
 * by its quotes. SetLongNameArguments and the reader both pass through RenameRequestProblem, so a
 * request is built or accepted only when it reads back unchanged. RenameRequestText cuts the same
 * mode string just after the first field.
 */
#include "launcher/core/launcher_command_lines.h"

#include "launcher/core/startup_state.h"
#include "platform/text/text.h"

namespace sw = launcher_switch;

namespace {

// The six quoted text fields of a rename; the action id follows as a seventh, unquoted value.
constexpr size_t kRenameFields = 6;
// The old registry path: its names are separated by backslashes.
constexpr size_t kRegPathField = 4;

}  // namespace

// What in a field could change how the request is read back: the fields are quoted, the request
// text is read by its quotes and blanks, and a backslash before a closing quote would hide it.
// Only the registry path has backslashes, as separators between non-empty names.
const char* RenameFieldProblem(const std::wstring& field, bool registryPath) {
    // Every code unit below 0x20, and DEL (0x7f), is refused in any field; a backslash is refused
    // everywhere except in the registry path.
    for (wchar_t c : field) {
        if (c < 0x20 || c == 0x7f)
            return "holds a control character";
        if (c == L'\\' && !registryPath)
            return "holds a backslash";
    }
    // An empty field passes this check; only a non-empty one is tested for a blank at either end.
    if (!field.empty() && (field.front() == L' ' || field.back() == L' '))
        return "starts or ends with a blank";
    if (registryPath && !field.empty() &&
        (field.front() == L'\\' || field.back() == L'\\' ||
         field.find(L"\\\\") != std::wstring::npos))
        return "holds an empty registry name";
    // Null means the field can travel between its quotes unchanged.
    return nullptr;
}

std::optional<uint32_t> ParseDecimal(const std::wstring& text) {
    // At most ten digits keeps the 64-bit accumulator far from overflow, so the range check below
    // decides: "4294967295" passes, "4294967296" fails. Leading zeros are accepted, so "007" gives
    // 7.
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
    // The check runs on the values after the switch, exactly as the reader would see them, so a
    // request that could not be read back unchanged is never built.
    if (!RenameRequestProblem(LauncherArguments(args.begin() + 1, args.end())).empty())
        return std::nullopt;
    return args;
}

std::string RenameRequestProblem(const std::vector<std::wstring>& values) {
    const std::string prefix = "Invalid command line: \"/setlongname\" ";
    // Exactly seven values are needed: six fields and the action id.
    if (values.size() != kRenameFields + 1)
        return prefix + "needs six fields and an action id";
    for (size_t i = 0; i < kRenameFields; ++i) {
        // Quotes are checked in every field before any other rule, so the reported field is the
        // first one that holds a quote.
        if (values[i].find(L'"') != std::wstring::npos)
            return prefix + "field " + std::to_string(i + 1) + " holds a double quote";
    }
    // Only the two folders must be non-empty; the names, the registry path and the icon name may
    // be empty.
    if (values[0].empty() || values[1].empty())
        return prefix + "needs the old and the new folder";
    for (size_t i = 0; i < kRenameFields; ++i) {
        if (const char* why = RenameFieldProblem(values[i], i == kRegPathField))
            return prefix + "field " + std::to_string(i + 1) + " " + why;
    }
    // Both folders must start with "/".
    if (values[0][0] != L'/' || values[1][0] != L'/')
        return prefix + "needs absolute folders";
    if (!ParseDecimal(values[kRenameFields]))
        return prefix + "needs a decimal action id";
    const std::wstring mode = RenameModeArgument(values);
    // The request text starts at the opening quote of field 2; the record counts UTF-16 units.
    if (plat::Utf16Length(mode.substr(values[0].size() + 3)) > kMaxRenameRequestChars)
        return prefix + "request is too long";
    return {};
}

// Fields get double quotes and one blank between them; any value from index 6 on is appended bare.
// For example, {"/a","/b","","","","","7"} gives "/a" "/b" "" "" "" "" 7.
std::wstring RenameModeArgument(const std::vector<std::wstring>& values) {
    std::wstring out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += L' ';
        out += i < kRenameFields ? L"\"" + values[i] + L"\"" : values[i];
    }
    return out;
}

std::optional<RenameRequest> RenameRequestFromModeArgument(const std::wstring& modeArgument) {
    std::vector<std::wstring> values;
    size_t at = 0;
    // Parsing is strict: field 1 must open at position 0 with a quote, each later field with a
    // blank and a quote, and each field ends at the next quote.
    for (size_t i = 0; i < kRenameFields; ++i) {
        const std::wstring opening = i == 0 ? L"\"" : L" \"";
        if (modeArgument.compare(at, opening.size(), opening) != 0)
            return std::nullopt;
        at += opening.size();
        const size_t closing = modeArgument.find(L'"', at);
        if (closing == std::wstring::npos)
            return std::nullopt;
        values.push_back(modeArgument.substr(at, closing - at));
        at = closing + 1;
    }
    // Exactly one blank must follow field 6; whatever comes after it becomes the action id text,
    // which RenameRequestProblem then judges.
    if (modeArgument.compare(at, 1, L" ") != 0)
        return std::nullopt;
    values.push_back(modeArgument.substr(at + 1));
    if (!RenameRequestProblem(values).empty())
        return std::nullopt;
    // The dereference is sound because RenameRequestProblem already refused any action id that
    // ParseDecimal rejects.
    return RenameRequest{values[0],
                         values[1],
                         values[2],
                         values[3],
                         values[4],
                         values[5],
                         *ParseDecimal(values[kRenameFields])};
}

std::wstring RenameRequestText(const RenameRequest& request) {
    const std::wstring mode = RenameModeArgument(
        {request.oldFolder, request.newFolder, request.oldShortName, request.oldLongName,
         request.oldRegPath, request.oldIconName, std::to_wstring(request.actionId)});
    // This uses the same offset as the length check in RenameRequestProblem, so the text sent
    // matches the text that was measured.
    return mode.substr(request.oldFolder.size() + 3);
}

LauncherArguments AfterRenameArguments() {
    return {sw::kSkipTest};
}

// "/fast" goes before the restart switch and the auto switch after it.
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
    // The extra values follow the window handle unchanged.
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
