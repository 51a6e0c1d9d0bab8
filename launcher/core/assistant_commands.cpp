/*
 * Turns command and result codes into the words the launcher's log uses by indexing fixed tables,
 * where a null entry means the code has no name there.
 */
#include "launcher/core/assistant_commands.h"

#include <array>

std::string AssistantCommandLogName(uint32_t command) {
    static constexpr std::array<const char*, 9> kNames = {
        "Init",       "Install", "InstallKB",   "Uninstall",  "GetRights",
        "IconUpdate", nullptr,   "KillProcess", "SetLongName"};
    // A null entry, or any code of 9 or more, gives an empty string.
    if (command >= kNames.size() || !kNames[command])
        return {};
    return std::string("::eLauncherCmd_") + kNames[command];
}

std::string AssistantResultText(uint32_t result, uint32_t systemError) {
    // Codes 6 and 15..17 have no text of their own in the log.
    static constexpr std::array<const char*, 15> kTexts = {
        nullptr,           "CntCreateDir",       "ShortInstallationPath",
        "EmptyFullNameEx", "CntSetRights",       "CntCreateUninstallRegPath",
        nullptr,           "CntPutInstDirToReg", "CntDelInstDirFromReg",
        "CntFoundDir",     "CntMakeSD",          nullptr,
        "CntReadPipe",     "UnknownPipeCmd",     "CntKillProcess"};
    // The OK and pipe-opening codes are tested before the table, so they keep their own texts
    // whatever slot they would index. Every other unlisted code ends as "Unknown".
    if (result == kResultOk)
        return " .. OK";
    if (result == kResultCntOpenPipe)
        return " .. error: CntOpenPipe, GetLastError() = " + std::to_string(systemError);
    if (result < kTexts.size() && kTexts[result])
        return std::string(" .. error: ") + kTexts[result];
    return " .. error: Unknown";
}
