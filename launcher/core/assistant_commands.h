#pragma once
// The commands the launcher gives the assistant and the results it answers with, as the
// launcher's log spells them.
#include <cstdint>
#include <string>

#include "common/assistant_codes.h"

// The launcher's names of the shared command codes.
enum eLauncherCmd : uint32_t {
    eLauncherCmd_Init = kCommandInit,
    eLauncherCmd_Install = kCommandInstall,
    eLauncherCmd_InstallKB = kCommandInstallRuntime,
    eLauncherCmd_Uninstall = kCommandUninstall,
    eLauncherCmd_GetRights = kCommandGetRights,
    eLauncherCmd_IconUpdate = kCommandIconUpdate,
    eLauncherCmd_Progress = kCommandProgress,
    eLauncherCmd_KillProcess = kCommandKillProcess,
    eLauncherCmd_SetLongName = kCommandSetLongName,
};

// Stands for an answer that named another command than the one given (never sent).
constexpr uint32_t kAssistantResultForOtherCommand = 0xFFFFFFFF;

// "::eLauncherCmd_Install" and so on; empty for a value that names no command.
std::string AssistantCommandLogName(uint32_t command);
// The text logged after the command's name: " .. OK", " .. error: CntCreateDir", ...; the
// pipe-opening failure carries the system error code.
std::string AssistantResultText(uint32_t result, uint32_t systemError);
