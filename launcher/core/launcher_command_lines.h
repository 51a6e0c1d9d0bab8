#pragma once
// The command lines that start a launcher (the uninstall entry, the temporary uninstaller, the
// renaming copy, self-replacement, a client's orders), as argument vectors without the program
// name. ParseArguments reads each back with its meaning unchanged, whatever the paths and names
// hold; plat::BuildCommandLine turns one into the system's one-string form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using LauncherArguments = std::vector<std::wstring>;

// The uninstall entry of the programs list: "/uninstall" and the desktop link.
LauncherArguments UninstallEntryArguments(const std::wstring& link);
// The temporary uninstaller of a standard installation: "/u" and the folder to remove.
LauncherArguments UninstallFromArguments(const std::wstring& folder);
// The temporary uninstaller of a guest installation: "/ug", the link and the folder to remove.
LauncherArguments UninstallTempArguments(const std::wstring& link, const std::wstring& folder);

struct RenameRequest {
    std::wstring oldFolder;
    std::wstring newFolder;
    std::wstring oldShortName;
    std::wstring oldLongName;
    std::wstring oldRegPath;
    std::wstring oldIconName;
    uint32_t actionId = 0;  // 0 for a migration
};

// Why one text field of a rename (a folder, a name, the registry path when `registryPath`) cannot
// travel in its double quotes, or null when it can: a control character, a leading or trailing
// blank, a backslash (the registry path: one only between names).
const char* RenameFieldProblem(const std::wstring& field, bool registryPath);

// The renaming copy: "/setlongname", the six fields and the action id. Empty when the request
// cannot be carried (see RenameRequestProblem).
std::optional<LauncherArguments> SetLongNameArguments(const RenameRequest& request);
// Why the values after "/setlongname" (six fields, then the action id in decimal) cannot make a
// rename request, "" when they can. The fields travel in double quotes and are read back by
// their quotes, so a field holding one would shift the folders that get moved; the request text
// (field 2 to the end) must fit the assistant's record.
std::string RenameRequestProblem(const std::vector<std::wstring>& values);
// The mode argument of a rename: the six fields in double quotes and the action id.
std::wstring RenameModeArgument(const std::vector<std::wstring>& values);
// The request a mode argument carries, read back by its quotes; empty when it is not one that
// RenameRequestProblem lets pass.
std::optional<RenameRequest> RenameRequestFromModeArgument(const std::wstring& modeArgument);
// The request text the assistant gets: from the opening quote of the new folder to the end.
std::wstring RenameRequestText(const RenameRequest& request);

// The launcher started from the new folder after a rename (a plain start).
LauncherArguments AfterRenameArguments();
// The downloaded replacement "Launcher.tmp.exe", started by the old launcher.
LauncherArguments RestartArguments(bool fast, bool autoInstall);
// The replaced "Launcher.exe", started by the temporary copy.
LauncherArguments ReplacedLauncherArguments(bool fast);
// A running client ordering extra packages: "/download", its window handle and the rest.
LauncherArguments DownloadArguments(uint32_t clientWindow,
                                    const std::vector<std::wstring>& rest = {});
// A client starting the launcher; critical when the client must close before the launcher goes on.
LauncherArguments RunByClientArguments(bool critical);
// The build's checksum report.
LauncherArguments CrcArguments();

// A whole text of one to ten decimal digits that fits 32 bits (a window handle, an action id).
std::optional<uint32_t> ParseDecimal(const std::wstring& text);

// The largest request text the assistant's record carries, in UTF-16 units.
inline constexpr size_t kMaxRenameRequestChars = 517;
